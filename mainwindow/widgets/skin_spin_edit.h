// A spin edit holding an integer or a decimal value. Values set from code and
// by the arrows are clamped into [MinValue, MaxValue] when the two differ;
// when they are equal there is no limit. A typed value is not clamped: Value()
// reads the text as it stands, so the exit handler sees what the user typed.
// A decimal value is shown with as many digits as it needs to read back as
// the same double (at least Decimal() of them), so leaving the edit
// unchanged gives back exactly the value it was given.
// OnExit runs when focus leaves the edit. UI thread only.
#pragma once

#include <QAbstractSpinBox>
#include <functional>

enum class SpinValueType { kInteger, kFloat };

class TbsSkinSpinEdit : public QAbstractSpinBox {
    Q_OBJECT
public:
    explicit TbsSkinSpinEdit(QWidget* parent = nullptr);

    void SetValueType(SpinValueType type);
    SpinValueType ValueType() const { return type_; }
    void SetDecimal(int digits);  // least digits shown after the point of a decimal value
    int Decimal() const { return decimals_; }
    void SetIncrement(double step) { increment_ = step; }

    // Sets both limits; the current value is clamped when they differ.
    void SetRange(double min_value, double max_value);
    void SetMinValue(double v) { SetRange(v, max_); }
    void SetMaxValue(double v) { SetRange(min_, v); }
    double MinValue() const { return min_; }
    double MaxValue() const { return max_; }

    // The number at the start of the text (0 when there is none); an integer
    // edit drops any fraction.
    double Value() const;
    void SetValue(double v);

    // v clamped by this edit's rule.
    double Clamp(double v) const;

    std::function<void()> OnExit;

    void stepBy(int steps) override;
    QValidator::State validate(QString& input, int& pos) const override;

protected:
    StepEnabled stepEnabled() const override;

private:
    QString Format(double v) const;

    SpinValueType type_ = SpinValueType::kInteger;
    int decimals_ = 0;
    double increment_ = 1.0;
    double min_ = 0.0;
    double max_ = 0.0;
};
