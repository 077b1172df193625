// A progress gauge with the settings the program drives: range, value, and a
// text that is either the value as a percentage of the range or a given
// progress text. The value is kept inside the range; a range whose maximum is
// not above its minimum shows an empty bar. The skin element the gauge is
// drawn with ("gauge", "statusgauge") is the dynamic property "skinElement",
// which the skins' style sheets select on. UI thread only.
#pragma once

#include <QString>
#include <QWidget>

class QPainter;

class TbsSkinGauge : public QWidget {
    Q_OBJECT
public:
    explicit TbsSkinGauge(QWidget* parent = nullptr);

    void SetMinValue(int v);
    void SetMaxValue(int v);
    void SetValue(int v);
    int MinValue() const { return min_; }
    int MaxValue() const { return max_; }
    int Value() const { return value_; }

    void SetShowPercent(bool on);
    void SetShowProgressText(bool on);
    void SetProgressText(const QString& text);
    bool ShowPercent() const { return show_percent_; }
    bool ShowProgressText() const { return show_progress_text_; }
    QString ProgressText() const { return progress_text_; }

    void SetSkinDataName(const QString& element);
    QString SkinDataName() const;

    // Filled share of the bar, 0 to 1.
    double Fraction() const;
    // What the bar shows as text: the progress text, "N%" or nothing.
    QString DisplayText() const;

    // Paints the gauge at rect (used by the widget and by off-screen drawing).
    void PaintGauge(QPainter& painter, const QRect& rect) const;

    QSize sizeHint() const override { return {149, 18}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void ClampValue();

    int min_ = 0;
    int max_ = 100;
    int value_ = 0;
    bool show_percent_ = false;
    bool show_progress_text_ = false;
    QString progress_text_;
};
