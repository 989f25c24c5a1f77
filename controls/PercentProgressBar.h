#pragma once
// The status bar's progress bar: a whole-number value from 0 to 100 drawn
// as a filled share of the control with its percentage written across it.
// It draws itself (no child labels), so it can lie over a status-bar panel.
#include <QWidget>

namespace controls {

class PercentProgressBar : public QWidget {
    Q_OBJECT
public:
    explicit PercentProgressBar(QWidget* parent = nullptr);

    int Value() const { return m_Value; }
    // Values outside 0..100 are held to that range.
    void SetValue(int value);
    // "n%", as drawn.
    QString Text() const { return QString::number(m_Value) + QLatin1Char('%'); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_Value = 0;
};

} // namespace controls
