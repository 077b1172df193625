/*
 * Passes the panel's expose and resize events on to the player; nothing is painted here, since
 * paintEngine() returns null.
 */
#include "mainwindow/widgets/preview_panel.h"

#include <QResizeEvent>

#include "player/player.h"

PreviewPanel::PreviewPanel(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_NativeWindow);
    setAttribute(Qt::WA_PaintOnScreen);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_DontCreateNativeAncestors);
    setMinimumSize(16, 16);
}

void PreviewPanel::paintEvent(QPaintEvent*)
{
    // Resizes before this point were not reported, so without an on_first_expose handler the
    // current size goes to the player now.
    if (!exposed_) {
        exposed_ = true;
        if (on_first_expose)
            on_first_expose();
        else
            player_host_resized(width(), height());
        return;
    }
    player_host_exposed();
}

void PreviewPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (exposed_) player_host_resized(event->size().width(), event->size().height());
}
