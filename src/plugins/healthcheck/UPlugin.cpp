// HealthCheckPlugin's side of the ToolDeck contract. It keeps the log front-end's defaults (no
// prefix of its own) and opens the analysis window.
#include "FMain.h"

#include "database/moDatabaseManager.h"
#include "plugin/UPlugin.h"
#include "services/moSlack.h"

namespace {
QWidget* createMainWindow() {
    moSetDBErrorReporter(&SendSlack); // this library's own copy of the database layer
    return new TfrmMain;
}

const orvo::plugin::TPluginDescriptor Descriptor{u"Orvo Analysis",
                                                 u"Tool for detecting errors in the orvo database",
                                                 u"2013-04-29",
                                                 nullptr,
                                                 "[TPlugin.Initialize] Loaded : %s",
                                                 false,
                                                 &createMainWindow};
} // namespace

ORVO_TOOLDECK_PLUGIN(Descriptor)
