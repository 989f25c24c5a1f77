/*
 * Shows two image files side by side and returns which of three buttons was pressed. Ask fills the
 * panes and then runs an event loop of its own; a button or the closing of the window ends it by
 * setting m_Tag or m_Closed, which the loop tests. Both are reset when Ask starts, since one
 * window serves many questions. In the arrays of two, index 0 is the existing file and 1 the
 * incoming one.
 */
#include "frmViewer.h"

#include "PictureDecode.h"

#include "app/settings/WindowPlacement.h"
#include "controls/Twips.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>

frmViewer::frmViewer(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("frmViewer"));
    setWindowTitle(QStringLiteral("Vollmark Existing File View"));
    auto* grid = new QGridLayout(this);
    // The question the three buttons answer, above the pictures.
    Label5 = new QLabel(this);
    Label5->setObjectName(QStringLiteral("lblQuestion"));
    Label5->setWordWrap(true);
    QFont bold = Label5->font();
    bold.setBold(true);
    Label5->setFont(bold);
    grid->addWidget(Label5, 0, 0, 1, 2);
    // Both panes keep this size whatever they show, and ShowPicture fits the pictures to it. At 15
    // twips to the pixel, 5415 by 5955 makes 361 by 397.
    const QSize pane(controls::Twips::ToPixels(5415), controls::Twips::ToPixels(5955));
    const char* headings[2] = {"Existing Image: ", "New Image:"};
    for (int i = 0; i < 2; ++i) {
        Image1[size_t(i)] = new QLabel(this);
        Image1[size_t(i)]->setObjectName(QStringLiteral("Image1_%1").arg(i));
        Image1[size_t(i)]->setFixedSize(pane);
        Image1[size_t(i)]->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        Image1[size_t(i)]->setFrameShape(QFrame::Box);
        grid->addWidget(Image1[size_t(i)], 1, i);
        auto* heading = new QLabel(QLatin1String(headings[i]), this);
        heading->setObjectName(i == 0 ? QStringLiteral("Label1") : QStringLiteral("Label2"));
        grid->addWidget(heading, 2, i);
    }
    Label3 = new QLabel(this);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label4 = new QLabel(this);
    Label4->setObjectName(QStringLiteral("Label4"));
    grid->addWidget(Label3, 3, 0);
    grid->addWidget(Label4, 3, 1);
    for (int i = 0; i < 2; ++i) {
        SizeLabel[size_t(i)] = new QLabel(this);
        SizeLabel[size_t(i)]->setObjectName(i == 0 ? QStringLiteral("lblExistingSize")
                                                   : QStringLiteral("lblNewSize"));
        grid->addWidget(SizeLabel[size_t(i)], 4, i);
    }
    for (QLabel* path : {Label3, Label4}) {
        // A long path wraps inside its column rather than widening the window.
        path->setWordWrap(true);
        path->setMaximumWidth(pane.width());
    }
    auto* buttons = new QHBoxLayout;
    const char* captions[3] = {"Yes", "No", "Rename"};
    for (int i = 0; i < 3; ++i) {
        Command1[size_t(i)] = new QPushButton(QLatin1String(captions[i]), this);
        Command1[size_t(i)]->setObjectName(QStringLiteral("Command1_%1").arg(i));
        // The captured index picks the answer in Command1_Click, so the captions here and the
        // answers there must keep the same order.
        connect(Command1[size_t(i)], &QPushButton::clicked, this, [this, i] { Command1_Click(i); });
        buttons->addWidget(Command1[size_t(i)]);
    }
    grid->addLayout(buttons, 5, 0, 1, 2);
}

void frmViewer::Command1_Click(int index)
{
    static const char* answers[3] = {"Yes", "No", "Rename"};
    // Any other index leaves the tag as it is, so a wait goes on.
    if (index >= 0 && index < 3)
        m_Tag = QLatin1String(answers[index]);
}

void frmViewer::closeEvent(QCloseEvent* event)
{
    m_Closed = true; // ends a wait without an answer
    QWidget::closeEvent(event);
}

QString frmViewer::SizeText(const QString& file, QSize pixels)
{
    // The byte count is grouped as the default locale does it, the pixel counts are plain digits.
    // A file that does not exist counts as 0 bytes.
    const QLocale locale;
    QString text = locale.toString(QFileInfo(file).size()) + QStringLiteral(" bytes");
    if (pixels.isValid())
        text += QStringLiteral(", ") + QString::number(pixels.width()) + QStringLiteral(" x ") +
                QString::number(pixels.height()) + QStringLiteral(" pixels");
    else
        text += QStringLiteral(", not a picture that can be shown");
    return text;
}

QString frmViewer::QuestionText(const QString& existingFile)
{
    return QStringLiteral("A file named \"") + QFileInfo(existingFile).fileName() +
           QStringLiteral("\" already exists. Replace it?");
}

void frmViewer::ShowPicture(int pane, const QString& file)
{
    QLabel* label = Image1[size_t(pane)];
    // The size is probed first so that the decoder can be asked for the fitted size: 4000 x 3000
    // in a pane of 361 x 397 gives 361 x 270.
    const QSize natural = library::ProbePicture(file).size;
    // Fitted to the pane by the smaller scale, small pictures enlarged too.
    const QImage image = library::DecodePicture(
        file, natural.isValid() ? natural.scaled(label->size(), Qt::KeepAspectRatio) : QSize());
    label->setPixmap(image.isNull() ? QPixmap() : QPixmap::fromImage(image));
    // The text gives the file's own dimensions, not the fitted ones. The decoded image's size
    // stands in when the probe found none, and a failed decode passes an invalid size, which
    // SizeText reports as no picture.
    SizeLabel[size_t(pane)]->setText(SizeText(file, image.isNull()      ? QSize()
                                                    : natural.isValid() ? natural
                                                                        : image.size()));
}

QString frmViewer::Ask(const QString& existingFile, const QString& incomingFile)
{
    m_Tag.clear();
    m_Closed = false;
    ShowPicture(0, existingFile);
    ShowPicture(1, incomingFile);
    Label3->setText(existingFile);
    Label4->setText(incomingFile);
    Label5->setText(QuestionText(existingFile));
    // The texts just set can wrap to another height, so the window takes its size before it is
    // centred.
    adjustSize();
    if (parentWidget())
        WindowPlacement::CentreOn(this, parentWidget()->window());
    show();
    raise();
    // Other slots of the program can run in here before Ask returns. WaitForMoreEvents lets the
    // thread sleep until something happens instead of spinning.
    while (m_Tag.isEmpty() && !m_Closed)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents, 50);
    hide();
    // Copied before the tag is cleared, so that Tag() reads empty again after the question. A
    // window closed without a click gives the empty string.
    const QString answer = m_Tag;
    m_Tag.clear();
    return answer;
}
