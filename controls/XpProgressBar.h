#pragma once
// The installer's progress bar: a row of rounded blocks drawn from a strip of
// small images, in one of a few looks. It keeps QProgressBar's range and
// value, except that a value beyond the range shows as full (or empty)
// instead of being ignored.
#include <QPixmap>
#include <QProgressBar>

namespace controls {

class XpProgressBar : public QProgressBar {
    Q_OBJECT
public:
    enum class Look { Green, Blue, Silver };

    explicit XpProgressBar(QWidget* parent = nullptr);

    // Sets the value, held to the range.
    void SetValue(int value);

    Look BarLook() const { return m_Look; }
    void SetLook(Look look);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The strip: image 0 an empty cell, image 1 a filled block, each
    // `cellWidth` wide and as high as the bar.
    void BuildStrip();

    Look m_Look = Look::Green;
    QPixmap m_Strip;
    int m_CellWidth = 0;
};

} // namespace controls
