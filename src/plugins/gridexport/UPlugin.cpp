// The plug-in entry of the query window.
#include "plugin/UPlugin.h"
#include "FMain.h"

namespace {

QWidget* createMainWindow() {
    return new gridexport::TfrmMain;
}

const orvo::plugin::TPluginDescriptor Descriptor{u"Grid Exporter",
                                                 u"Tool for assisting in reading data from kxSQL",
                                                 u"2013-07-02",
                                                 "TOOLDECK_DBEX",
                                                 "[TPlugin.Initialize] Loaded : %s",
                                                 true,
                                                 &createMainWindow};

} // namespace

ORVO_TOOLDECK_PLUGIN(Descriptor)
