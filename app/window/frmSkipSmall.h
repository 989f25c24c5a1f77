#pragma once
// Options > "Skip Pictures Smaller Than...": whether the crawl keeps small
// pictures (spacers, buttons, logos, banners), and the width and height in
// pixels below which a picture is not kept.
#include <QDialog>
#include <QSize>

class QCheckBox;
class QSpinBox;

class frmSkipSmall : public QDialog {
    Q_OBJECT
public:
    // Shows `on` and `limit`; a limit of no size shows the default.
    frmSkipSmall(bool on, QSize limit, QWidget* parent = nullptr);

    bool SkipOn() const;
    QSize Limit() const;

    // Asks with the option shown on (a user who chose the item wants it;
    // one who wants it off unchecks it) and the limit given.
    // True and the choice in `on` and `limit` on OK; false on Cancel, and
    // both are left as they were.
    static bool Ask(QWidget* parent, bool& on, QSize& limit);

private:
    QCheckBox* chkSkip = nullptr;
    QSpinBox* txtWidth = nullptr;
    QSpinBox* txtHeight = nullptr;
};
