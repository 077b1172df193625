// PreviewPanel: the black panel the preview player draws into. A native
// window that Qt never paints (the player's SDL thread owns its pixels); it
// reports its first expose, its resizes and its later exposes to the player.
// UI thread only.
#pragma once

#include <QWidget>
#include <functional>

class PreviewPanel : public QWidget {
    Q_OBJECT
public:
    explicit PreviewPanel(QWidget* parent = nullptr);

    QPaintEngine* paintEngine() const override { return nullptr; }

    // Called once, at the panel's first expose (when its native window is
    // mapped and can be handed to SDL).
    std::function<void()> on_first_expose;
    bool Exposed() const { return exposed_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool exposed_ = false;
};
