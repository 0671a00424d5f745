// The rescue tool's plug-in library: its identity, its log prefix and its main window.
#include "FMain.h"
#include "plugin/UPlugin.h"

namespace {

QWidget* CreateMainWindow() {
    return new TfrmMain;
}

const orvo::plugin::TPluginDescriptor RescueDescriptor{
    u"Database Recovery", u"Tool for assisting in database recovery", u"2013-04-29",
    "TOOLDECK_DBREC",     "[TPlugin.Initialize] [%s] Loaded",         false,
    &CreateMainWindow};

} // namespace

ORVO_TOOLDECK_PLUGIN(RescueDescriptor)
