// The rescue tool's plug-in library: its identity, its log prefix and its main window.
#include "FMain.h"
#include "database/moDatabaseManager.h"
#include "plugin/UPlugin.h"
#include "services/moSlack.h"

namespace {

QWidget* CreateMainWindow() {
    moSetDBErrorReporter(&SendSlack); // this library's own copy of the database layer
    return new TfrmMain;
}

const orvo::plugin::TPluginDescriptor RescueDescriptor{
    u"Database Recovery", u"Tool for assisting in database recovery", u"2013-04-29",
    "TOOLDECK_DBREC",     "[TPlugin.Initialize] [%s] Loaded",         false,
    &CreateMainWindow};

} // namespace

ORVO_TOOLDECK_PLUGIN(RescueDescriptor)
