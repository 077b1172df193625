/*
 * The value exists only as the edit's text. Type, digit and range setters read Value() from the
 * text and write it back through SetValue, which truncates integers, clamps and formats; the
 * arrows step the same way. While typing, the validator allows only a sign, digits and, for
 * decimals, one point.
 */
#include "mainwindow/widgets/skin_spin_edit.h"

#include <QLineEdit>
#include <QLocale>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "mainwindow/widgets/exit_watcher.h"

TbsSkinSpinEdit::TbsSkinSpinEdit(QWidget* parent) : QAbstractSpinBox(parent)
{
    lineEdit()->setText(Format(0.0));
    new ExitWatcher(this, [this] {
        if (OnExit) OnExit();
    });
}

void TbsSkinSpinEdit::SetValueType(SpinValueType type)
{
    // Read before type_ changes so the old rules parse the text: "2.7" switched to integer becomes
    // "2".
    const double v = Value();
    type_ = type;
    SetValue(v);
}

void TbsSkinSpinEdit::SetDecimal(int digits)
{
    const double v = Value();
    decimals_ = std::clamp(digits, 0, 10);
    SetValue(v);
}

void TbsSkinSpinEdit::SetRange(double min_value, double max_value)
{
    min_ = min_value;
    max_ = max_value;
    SetValue(Value());
}

double TbsSkinSpinEdit::Clamp(double v) const
{
    // Equal limits, such as the default 0 and 0, mean no limit.
    if (min_ == max_) return v;
    // The limits are ordered here, so limits given in reverse order still clamp.
    return std::clamp(v, std::min(min_, max_), std::max(min_, max_));
}

double TbsSkinSpinEdit::Value() const
{
    // Numbers are written and read with a point whatever the user's locale;
    // the process runs with LC_NUMERIC "C".
    const QByteArray text = lineEdit()->text().trimmed().toLatin1();
    // strtod reads the leading number and ignores the rest; empty, "+" or "." text gives 0.
    const double v = std::strtod(text.constData(), nullptr);
    if (!std::isfinite(v)) return 0.0;
    return type_ == SpinValueType::kInteger ? std::trunc(v) : v;
}

void TbsSkinSpinEdit::SetValue(double v)
{
    if (type_ == SpinValueType::kInteger) v = std::trunc(v);
    lineEdit()->setText(Format(Clamp(v)));
}

void TbsSkinSpinEdit::stepBy(int steps)
{
    // Goes through SetValue, so the result is clamped: value 9, increment 1, max 10, three steps
    // up gives 10.
    SetValue(Value() + steps * increment_);
}

QValidator::State TbsSkinSpinEdit::validate(QString& input, int&) const
{
    static const QRegularExpression integer_text(QStringLiteral("^[+-]?[0-9]*$"));
    static const QRegularExpression decimal_text(QStringLiteral("^[+-]?[0-9]*\\.?[0-9]*$"));
    const QRegularExpression& pattern = type_ == SpinValueType::kInteger ? integer_text : decimal_text;
    if (!pattern.match(input).hasMatch()) return QValidator::Invalid;
    // A sign or point alone is a start, not a value yet.
    return input.contains(QRegularExpression(QStringLiteral("[0-9]"))) ? QValidator::Acceptable
                                                                       : QValidator::Intermediate;
}

QAbstractSpinBox::StepEnabled TbsSkinSpinEdit::stepEnabled() const
{
    if (isReadOnly() || !isEnabled()) return StepNone;
    // Without limits, both arrows stay enabled.
    if (min_ == max_) return StepUpEnabled | StepDownEnabled;
    StepEnabled enabled = StepNone;
    const double v = Value();
    if (v < std::max(min_, max_)) enabled |= StepUpEnabled;
    if (v > std::min(min_, max_)) enabled |= StepDownEnabled;
    return enabled;
}

QString TbsSkinSpinEdit::Format(double v) const
{
    if (type_ == SpinValueType::kInteger) return QString::number(static_cast<long long>(v));
    // The shortest fixed-point text that reads back as v, padded to the
    // least number of digits asked for.
    QString text = QString::number(v, 'f', QLocale::FloatingPointShortest);
    const qsizetype point = text.indexOf(QLatin1Char('.'));
    const qsizetype digits = point < 0 ? 0 : text.size() - point - 1;
    if (digits < decimals_) {
        if (point < 0) text += QLatin1Char('.');
        text += QString(decimals_ - digits, QLatin1Char('0'));
    }
    return text;
}
