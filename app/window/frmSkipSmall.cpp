/*
 * Builds a dialog from a check box and two spin boxes, and hands the choice back as a flag and a
 * size. Ask runs the whole exchange: it constructs the dialog, waits for the user and reads the
 * widgets through SkipOn and Limit only after OK. The check box decides whether the two boxes can
 * be edited.
 */
#include "app/window/frmSkipSmall.h"

#include "app/settings/RegistrySettings.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// The range goes in before the value because a spin box clamps to its current range: with Qt's
// default maximum of 99, a value of 200 set first would be cut to 99.
QSpinBox* SideBox(QWidget* parent, const char* name, int value)
{
    auto* box = new QSpinBox(parent);
    box->setObjectName(QLatin1String(name));
    box->setRange(1, basRegistrySettings::kMaxSmallPictureSide);
    box->setSuffix(QStringLiteral(" pixels"));
    box->setValue(value);
    return box;
}

} // namespace

frmSkipSmall::frmSkipSmall(bool on, QSize limit, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmSkipSmall"));
    setWindowTitle(QStringLiteral("Skip Pictures Smaller Than"));
    // QSize counts as empty when either side is zero or less, so 0 x 50 shows the default for both
    // sides and the 50 is dropped.
    if (limit.isEmpty())
        limit = QSize(basRegistrySettings::kDefaultSmallPictureSide,
                      basRegistrySettings::kDefaultSmallPictureSide);

    auto* layout = new QVBoxLayout(this);
    chkSkip = new QCheckBox(QStringLiteral("&Skip pictures smaller than:"), this);
    chkSkip->setObjectName(QStringLiteral("chkSkip"));
    chkSkip->setChecked(on);
    layout->addWidget(chkSkip);

    auto* sides = new QGridLayout;
    sides->setContentsMargins(20, 0, 0, 0);
    txtWidth = SideBox(this, "txtWidth", limit.width());
    txtHeight = SideBox(this, "txtHeight", limit.height());
    auto* width = new QLabel(QStringLiteral("&Width:"), this);
    width->setBuddy(txtWidth);
    auto* height = new QLabel(QStringLiteral("&Height:"), this);
    height->setBuddy(txtHeight);
    sides->addWidget(width, 0, 0);
    sides->addWidget(txtWidth, 0, 1);
    sides->addWidget(height, 1, 0);
    sides->addWidget(txtHeight, 1, 1);
    // Column 2 holds no widget; it takes the spare width so that the boxes stay beside their
    // labels.
    sides->setColumnStretch(2, 1);
    layout->addLayout(sides);

    auto* note = new QLabel(QStringLiteral("A picture narrower or lower than this is fetched but not kept: "
                                           "spacers, buttons, logos and banners. It is not remembered as "
                                           "fetched, so a later crawl with a lower limit collects it."),
                            this);
    note->setObjectName(QStringLiteral("lblSkipSmall"));
    note->setWordWrap(true);
    layout->addWidget(note);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    const auto enable = [this](bool skip) {
        txtWidth->setEnabled(skip);
        txtHeight->setEnabled(skip);
    };
    connect(chkSkip, &QCheckBox::toggled, this, enable);
    // toggled fires only on a change, and the check box got its state before the connection, so
    // the boxes' first state is set by hand.
    enable(on);
    // The note wraps to a width that suits the boxes rather than one line.
    setMinimumWidth(fontMetrics().averageCharWidth() * 48);
}

bool frmSkipSmall::SkipOn() const
{
    return chkSkip->isChecked();
}

// A disabled box keeps its number, so this returns the limit even when skipping is off.
QSize frmSkipSmall::Limit() const
{
    return {txtWidth->value(), txtHeight->value()};
}

bool frmSkipSmall::Ask(QWidget* parent, bool& on, QSize& limit)
{
    frmSkipSmall dialog(true, limit, parent);
    // exec blocks in its own event loop; Escape and closing the window count as a rejection too.
    if (dialog.exec() != QDialog::Accepted)
        return false;
    on = dialog.SkipOn();
    limit = dialog.Limit();
    return true;
}
