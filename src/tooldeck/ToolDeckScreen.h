#pragma once
// The host's screen object handed to every plug-in's Initialize: the main window registers its MDI
// area here once it exists, and plug-ins put their windows into it.
#include "plugin/IToolDeckPlugin.h"

#include <QMdiArea>
#include <QPointer>

namespace orvo::tooldeck {

class TToolDeckScreen final : public IToolDeckScreen {
public:
    QMdiArea* MdiArea() noexcept override { return FMdiArea.data(); }
    void SetMdiArea(QMdiArea* AMdiArea) { FMdiArea = AMdiArea; }

private:
    QPointer<QMdiArea> FMdiArea;
};

TToolDeckScreen& HostScreen();

} // namespace orvo::tooldeck
