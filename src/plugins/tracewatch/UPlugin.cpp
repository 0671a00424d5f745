// The plug-in entry of the trace tool.
#include "plugin/UPlugin.h"
#include "FMain.h"
#include "database/moDatabaseManager.h"
#include "services/moSlack.h"

namespace {

QWidget* createMainWindow() {
    moSetDBErrorReporter(&SendSlack); // this library's own copy of the database layer
    return new tracewatch::TfrmMain;
}

const orvo::plugin::TPluginDescriptor Descriptor{u"Trace Watch Plugin",
                                                 u"Used to create SQL Traces for the Orvo Database",
                                                 u"2013-07-17",
                                                 "TOOLDECK_PROF",
                                                 "[TPlugin.Initialize] Loaded : %s",
                                                 false,
                                                 &createMainWindow};

} // namespace

ORVO_TOOLDECK_PLUGIN(Descriptor)
