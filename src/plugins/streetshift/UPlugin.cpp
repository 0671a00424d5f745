// StreetShiftPlugin's identity and its window for the ToolDeck host.
#include "plugin/UPlugin.h"
#include "FMain.h"
#include "database/moDatabaseManager.h"
#include "services/moSlack.h"

namespace {

QWidget* createMainWindow() {
    moSetDBErrorReporter(&SendSlack); // this library's own copy of the database layer
    return new TfrmMain();
}

const orvo::plugin::TPluginDescriptor Descriptor{
    u"Street Shifter",
    u"Tool for trasfering street information between data sources",
    u"2014-04-17",
    "TOOLDECK_STRT",
    "[TPlugin.Initialize] Loaded : %s",
    false,
    &createMainWindow};

} // namespace

ORVO_TOOLDECK_PLUGIN(Descriptor)
