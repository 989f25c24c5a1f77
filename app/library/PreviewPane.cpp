#include "PreviewPane.h"

#include "PictureDecode.h"
#include "ThumbnailCache.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QThread>

#include <algorithm>
#include <cmath>

namespace {

// A widget cannot be larger than this; a zoom step that would pass it is
// left out rather than letting the geometry and the stored place part ways.
constexpr double kLargestSide = 1 << 23;

// Tells the pane when the grid's visible part may have changed.
class FocusWatcher : public QObject {
public:
    FocusWatcher(QWidget* watched, std::function<void()> changed)
        : QObject(watched), m_Changed(std::move(changed))
    {
        watched->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (type == QEvent::Resize || type == QEvent::Move || type == QEvent::Show)
            m_Changed();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_Changed;
};

} // namespace

// ---------------------------------------------------------------- ImageBox

ImageBox::ImageBox(int index, QWidget* parent) : QWidget(parent), m_Index(index)
{
    setObjectName(QStringLiteral("Image1_%1").arg(index));
    setMouseTracking(true); // moves without a button held feed the zoom point
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void ImageBox::SetBorderStyle(bool single)
{
    m_Border = single;
    update();
}

void ImageBox::SetPlace(const QRectF& place)
{
    m_Place = place;
    setGeometry(qRound(place.x()), qRound(place.y()), qRound(place.width()), qRound(place.height()));
}

void ImageBox::SetPicture(const QImage& picture)
{
    m_Picture = picture;
    m_Scaled = QImage();
    update();
}

void ImageBox::ClearPicture()
{
    SetPicture(QImage());
}

void ImageBox::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    if (!m_Picture.isNull() && width() > 0 && height() > 0) {
        if (!Stretch) {
            painter.drawImage(0, 0, m_Picture);
        } else if (m_Picture.size() == size() * devicePixelRatioF()) {
            painter.drawImage(rect(), m_Picture); // decoded at the size it is shown
        } else if (qint64(width()) * height() <= qint64(m_Picture.width()) * m_Picture.height()) {
            // Made smaller: scaled once with averaging, which looks better
            // than the painter's filter and costs nothing on the next paint.
            const QSize target = size() * devicePixelRatioF();
            if (m_Scaled.size() != target)
                m_Scaled = m_Picture.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            painter.drawImage(rect(), m_Scaled);
        } else {
            // Zoomed in beyond the picture's pixels: only the part that is
            // exposed is scaled.
            const QRectF target = event->rect();
            const double sx = double(m_Picture.width()) / width();
            const double sy = double(m_Picture.height()) / height();
            const QRectF source(target.x() * sx, target.y() * sy, target.width() * sx, target.height() * sy);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(target, m_Picture, source);
        }
    }
    if (m_Border) {
        painter.setPen(QPen(Qt::black, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

void ImageBox::mouseMoveEvent(QMouseEvent* event)
{
    Q_EMIT MouseMoved(this, event->position(),
                      int(event->buttons() & (Qt::LeftButton | Qt::RightButton | Qt::MiddleButton)));
}

void ImageBox::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_LeftDown = true;
    Q_EMIT MousePressed(this, int(event->button()));
}

void ImageBox::mouseReleaseEvent(QMouseEvent* event)
{
    const bool click = event->button() == Qt::LeftButton && m_LeftDown && rect().contains(event->pos());
    if (event->button() == Qt::LeftButton)
        m_LeftDown = false;
    if (click)
        Q_EMIT Clicked(this);
}

void ImageBox::mouseDoubleClickEvent(QMouseEvent* event)
{
    Q_UNUSED(event);
    Q_EMIT DoubleClicked(this);
}

// ---------------------------------------------------------------- PreviewPane

PreviewPane::PreviewPane(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("Picture2"));
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Sunken);
    setMinimumSize(1, 1);

    m_Canvas = new QWidget(this);
    m_Canvas->setObjectName(QStringLiteral("Picture2Canvas"));
    m_Canvas->setAutoFillBackground(true);
    m_Canvas->setBackgroundRole(QPalette::Dark);

    AddImage(); // element 0 always exists

    Label14 = new QLabel(QStringLiteral("None"), m_Canvas);
    Label14->setObjectName(QStringLiteral("Label14"));
    Label14->setAlignment(Qt::AlignCenter);
    QFont font(QStringLiteral("Times New Roman"), 72);
    font.setStyleHint(QFont::Serif);
    Label14->setFont(font);
    // On the dark canvas a label would take a light text role; "None" is red.
    QPalette red = Label14->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    Label14->setPalette(red);
    Label14->setForegroundRole(QPalette::WindowText);
    Label14->setAttribute(Qt::WA_TransparentForMouseEvents);
    Label14->hide();

    m_Hint = new QLabel(QStringLiteral("Right-click a page to see its pictures"), m_Canvas);
    m_Hint->setObjectName(QStringLiteral("lblPreviewHint"));
    m_Hint->setAlignment(Qt::AlignCenter);
    m_Hint->setWordWrap(true);
    m_Hint->setMargin(12);
    // Light text on the dark canvas.
    QPalette light = m_Hint->palette();
    light.setColor(QPalette::WindowText, QColor(235, 235, 235));
    m_Hint->setPalette(light);
    m_Hint->setForegroundRole(QPalette::WindowText);
    m_Hint->setAttribute(Qt::WA_TransparentForMouseEvents);

    // Every core decodes: the window thread only places finished pictures,
    // and stays responsive (the thumbnail benchmark records its longest wait).
    m_Pool.setMaxThreadCount(QThread::idealThreadCount());
    new FocusWatcher(m_Canvas, [this] {
        if (m_ThumbMode)
            m_ThumbQueue.SetFocus(ThumbFocus());
    });
}

PreviewPane::~PreviewPane()
{
    // Decodes post their results to this object: none may outlive it.
    ++m_Generation;
    m_ThumbQueue.Stop();
    m_Pool.clear();
    m_Pool.waitForDone();
}

void PreviewPane::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    m_Canvas->setGeometry(contentsRect());
    Label14->setGeometry(m_Canvas->rect());
    UpdateHint();
}

void PreviewPane::SetHint(const QString& text)
{
    m_Hint->setText(text);
    UpdateHint();
}

void PreviewPane::UpdateHint()
{
    bool showing = false;
    for (const ImageBox* box : std::as_const(Image1))
        showing = showing || !box->isHidden();
    m_Hint->setVisible(!showing && !m_Hint->text().isEmpty());
    if (m_Hint->isHidden())
        return;
    const QRect area = m_Canvas->rect();
    if (Label14->isHidden()) {
        m_Hint->setGeometry(area);
    } else {
        // Below the big "None" in the middle of the pane.
        const int noneHeight = Label14->fontMetrics().height();
        const int top = qMin(area.height(), area.center().y() + noneHeight / 2);
        m_Hint->setGeometry(area.left(), top, area.width(), qMax(0, area.bottom() - top + 1));
    }
    m_Hint->raise();
}

ImageBox* PreviewPane::AddImage()
{
    auto* box = new ImageBox(ImageCount(), m_Canvas);
    if (!Image1.isEmpty())
        box->SetBorderStyle(Image1[0]->BorderStyle()); // a new element takes element 0's settings
    box->hide();
    Image1.append(box);
    m_Slots.append(Slot{});
    Connect(box);
    if (Label14)
        Label14->raise();
    return box;
}

void PreviewPane::Connect(ImageBox* box)
{
    connect(box, &ImageBox::MouseMoved, this, [this](ImageBox*, QPointF pos, int buttons) {
        n_X = pos.x();
        n_Y = pos.y();
        n_Button = buttons;
    });
    connect(box, &ImageBox::MousePressed, this, [this](ImageBox* b, int button) {
        if (!m_ThumbMode)
            Zoom(b, button);
    });
    connect(box, &ImageBox::DoubleClicked, this, [this](ImageBox* b) {
        if (m_ThumbMode)
            return;
        Zoom(b, n_Button);
        Zoom(b, n_Button);
    });
    connect(box, &ImageBox::Clicked, this, [this](ImageBox* b) {
        if (m_ThumbMode)
            Q_EMIT ThumbnailClicked(b->Tag);
    });
}

void PreviewPane::RemoveThumbs()
{
    ++m_Generation;
    m_ThumbQueue.Clear();
    m_Pool.clear();
    m_Pending = 0;
    Image1[0]->ClearPicture();
    for (int i = m_ThumbCount - 1; i >= 1; --i) {
        if (i != ImageCount() - 1)
            continue;
        ImageBox* box = Image1.takeLast();
        m_Slots.removeLast();
        box->ClearPicture();
        box->hide();
        // The element may be the one whose click led here: it goes once its
        // event has been handled, and nothing finds it by name meanwhile.
        box->setObjectName(QString());
        box->disconnect(this);
        box->deleteLater();
    }
    m_ThumbCount = 0;
}

void PreviewPane::ShowPicture(bool isPicture, const QString& path, bool mousePressed)
{
    RemoveThumbs();
    m_ThumbMode = false;
    Label14->hide();
    ImageBox* box = Image1[0];
    box->SetBorderStyle(false);
    box->SetPlace(QRectF(QPointF(0, 0), box->Place().size()));
    if (!isPicture) {
        box->ClearPicture();
        box->hide();
        if (!mousePressed) {
            Label14->show();
            Label14->raise();
        }
        SettleIfIdle();
        return;
    }
    box->Stretch = false;
    box->SetNaturalSize({});
    if (path.isEmpty()) {
        box->hide();
        Label14->show();
        Label14->raise();
        SettleIfIdle();
        return;
    }
    // The size from the file's header only: cheap enough for hundreds of
    // files on the window's thread.
    const library::PictureProbe probe = library::ProbePicture(path);
    box->SetNaturalSize(probe.size);
    m_Slots[0] = {QRectF(m_Canvas->rect()), false};
    if (box->NaturalSize().isValid()) {
        Fit(box, m_Slots[0].cell, false);
        box->show();
        Decode(box, path, QSize()); // at full size: zooming needs the detail
    } else if (probe.readable) {
        Decode(box, path, QSize()); // placed when the size is known
    } else {
        box->hide(); // a file the loader rejects shows as an empty picture
    }
    SettleIfIdle();
}

void PreviewPane::ShowThumbs(const QList<Thumb>& thumbs)
{
    RemoveThumbs();
    Image1[0]->hide();
    m_ThumbMode = true;
    const int n = int(thumbs.size());
    m_ThumbCount = n;
    if (n == 0) {
        Label14->show();
        Label14->raise();
        SettleIfIdle();
        return;
    }
    Label14->hide();
    ImageBox* first = Image1[0];
    first->SetPlace(QRectF(QPointF(0, 0), first->Place().size()));
    first->SetBorderStyle(true);
    first->Stretch = false;

    const int columns = int(std::lround(std::sqrt(double(n))));
    const int rows = int(std::ceil(std::sqrt(double(n))));
    const double cellWidth = double(m_Canvas->width()) / columns;
    const double cellHeight = double(m_Canvas->height()) / rows;
    QList<library::ThumbnailQueue::Job> jobs;

    int threshold = columns;
    int row = 0;
    int column = 0;
    for (int i = 0; i < n; ++i) {
        if (i >= threshold) {
            threshold += columns;
            ++row;
            column = 0;
        }
        ImageBox* box = i == 0 ? first : AddImage();
        box->Stretch = false;
        box->Tag = QString::number(thumbs[i].index);
        m_Slots[i] = {QRectF(column * cellWidth, row * cellHeight, cellWidth, cellHeight), true};
        QSize natural;
        bool readable = false;
        if (!thumbs[i].path.isEmpty()) {
            const library::PictureProbe probe = library::ProbePicture(thumbs[i].path);
            natural = probe.size;
            readable = probe.readable;
        }
        box->SetNaturalSize(natural);
        if (natural.isValid()) {
            Fit(box, m_Slots[i].cell, true);
            box->show();
            if (!box->size().isEmpty())
                QueueThumb(jobs, box, thumbs[i].path);
        } else if (readable) {
            QueueThumb(jobs, box, thumbs[i].path); // placed when the size is known
        } else {
            box->hide(); // the cell stays empty
        }
        ++column;
    }
    m_ThumbQueue.Replace(std::move(jobs), ThumbFocus());
    SettleIfIdle();
}

void PreviewPane::Fit(ImageBox* box, const QRectF& cell, bool centre)
{
    const QSize natural = box->NaturalSize();
    if (natural.isEmpty())
        return;
    const double scale = std::min(cell.width() / natural.width(), cell.height() / natural.height());
    const double width = natural.width() * scale;
    const double height = natural.height() * scale;
    box->Stretch = true;
    const double left = centre ? cell.x() + (cell.width() - width) / 2 : cell.x();
    const double top = centre ? cell.y() + (cell.height() - height) / 2 : cell.y();
    box->SetPlace(QRectF(left, top, width, height));
}

void PreviewPane::Decode(ImageBox* box, const QString& path, QSize scaledSize)
{
    const int generation = m_Generation.load();
    const int index = box->Index();
    ++m_Pending;
    m_Pool.start([this, generation, index, path, scaledSize] {
        QImage image;
        if (m_Generation.load() == generation)
            image = library::DecodePicture(path, scaledSize);
        if (m_Generation.load() != generation)
            return; // a later display has begun; nobody waits for this one
        QMetaObject::invokeMethod(
            this, [this, generation, index, image] { Delivered(generation, index, image, image.size()); },
            Qt::QueuedConnection);
    });
}

void PreviewPane::QueueThumb(QList<library::ThumbnailQueue::Job>& jobs, ImageBox* box, const QString& path)
{
    const int generation = m_Generation.load();
    const int index = box->Index();
    const QSize natural = box->NaturalSize();
    // Device pixels; unknown until the size is known from the pixels.
    const QSize shown = natural.isValid() ? box->size() * devicePixelRatioF() : QSize();
    ++m_Pending;
    jobs.append(
        {m_Slots[index].cell, [this, generation, index, path, natural,
                               shown](const library::ThumbnailQueue::Cancelled& cancelled) {
             QImage image;
             QSize size = natural;
             const int side = std::max(shown.width(), shown.height());
             if (side > library::ThumbnailSide(library::ThumbnailSize::Large)) {
                 // Larger than any cached class: decoded at the cell's size, as a
                 // scaled-up thumbnail would look blurred.
                 if (cancelled())
                     return;
                 image = library::DecodeUncached(path, shown);
             } else {
                 const library::ThumbnailSize sizeClass =
                     shown.isValid() ? library::ThumbnailSizeFor(shown) : library::ThumbnailSize::Large;
                 // The entry is written once the display is idle: the pictures
                 // come first.
                 library::Thumbnail thumbnail =
                     library::MakeThumbnail(path, sizeClass, natural, cancelled, true);
                 if (thumbnail.write)
                     m_ThumbQueue.Later(std::move(thumbnail.write));
                 image = thumbnail.image;
                 if (!size.isValid())
                     size = thumbnail.natural;
                 if (!image.isNull() && !shown.isEmpty() && image.size() != shown)
                     image = image.scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
             }
             if (cancelled())
                 return; // a later display has begun; nobody waits for this one
             QMetaObject::invokeMethod(
                 this, [this, generation, index, image, size] { Delivered(generation, index, image, size); },
                 Qt::QueuedConnection);
         }});
}

QRectF PreviewPane::ThumbFocus() const
{
    // The canvas's part that is not clipped away by the pane's ancestors.
    const QRect visible = m_Canvas->visibleRegion().boundingRect();
    return QRectF(visible.isEmpty() ? m_Canvas->rect() : visible);
}

void PreviewPane::Delivered(int generation, int index, const QImage& image, QSize natural)
{
    ImageBox* box = Image(index);
    if (generation != m_Generation.load() || !box)
        return;
    --m_Pending;
    if (image.isNull()) {
        box->ClearPicture();
        box->hide();
    } else {
        QImage shown = image;
        if (box->NaturalSize().isEmpty()) {
            // The header did not tell the size: the rule is applied now.
            box->SetNaturalSize(natural);
            Fit(box, m_Slots[index].cell, m_Slots[index].centre);
            if (m_ThumbMode && !box->size().isEmpty())
                shown = image.scaled(box->size() * devicePixelRatioF(), Qt::IgnoreAspectRatio,
                                     Qt::SmoothTransformation);
        }
        box->SetPicture(shown);
        box->show();
    }
    SettleIfIdle();
}

void PreviewPane::SettleIfIdle()
{
    UpdateHint();
    if (m_Pending == 0)
        Q_EMIT PicturesShown();
}

void PreviewPane::Zoom(ImageBox* box, int button)
{
    if (button == 1)
        m_Zoom = 1.2;
    else if (button == 2)
        m_Zoom = 0.8;
    const QRectF place = box->Place();
    if (box->NaturalSize().isEmpty() || place.width() <= 0 || place.height() <= 0)
        return; // nothing shown: there is no point to zoom about
    // The last mouse point as percentages of the picture's size.
    const double px = 100 / place.width() * n_X;
    const double py = 100 / place.height() * n_Y;
    const double height = place.height() * m_Zoom;
    const double width = place.width() * m_Zoom;
    if (width > kLargestSide || height > kLargestSide)
        return;
    const double top = m_Canvas->height() / 2.0 - height * py / 100;
    const double left = m_Canvas->width() / 2.0 - width * px / 100;
    box->SetPlace(QRectF(left, top, width, height));
}
