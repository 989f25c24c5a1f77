#pragma once
// A captioned container for a group of controls. Children are placed by the
// owning window; hiding, moving or disabling the frame does the same to all of
// them. Borderless frames with a back colour serve as plain pages.
#include <QColor>
#include <QGroupBox>

namespace controls {

class GroupFrame : public QGroupBox {
    Q_OBJECT
public:
    explicit GroupFrame(const QString& caption = QString(), QWidget* parent = nullptr);

    QString Caption() const { return title(); }
    void SetCaption(const QString& caption) { setTitle(caption); }
    // The caption as drawn: cut short with "..." where the frame is narrower
    // than it (the whole caption is then the frame's tooltip), and where it
    // stands.
    QString ShownCaption() const;
    QRect CaptionRect() const;

    bool BorderVisible() const { return m_BorderVisible; }
    // Without a border the frame draws neither its outline nor its caption.
    void SetBorderVisible(bool visible);

    // Fills the frame with `color`; an invalid colour restores the parent's look.
    void SetBackColor(const QColor& color);
    QColor BackColor() const { return m_BackColor; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void initStyleOption(QStyleOptionGroupBox* option) const override;
    bool event(QEvent* event) override;

private:
    bool m_BorderVisible = true;
    QColor m_BackColor;
};

} // namespace controls
