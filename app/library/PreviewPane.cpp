#include "PreviewPane.h"

#include "PictureDecode.h"
#include "ThumbnailCache.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QThread>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// A widget cannot be larger than this; a zoom step that would pass it is
// left out rather than letting the geometry and the stored place part ways.
constexpr double kLargestSide = 1 << 23;

// One notch of the wheel (120 eighths of a degree) zooms by this factor; a
// touchpad's smaller steps zoom by the matching fraction of it.
constexpr double kWheelStep = 1.25;
// The wheel zooms no further in than this many device pixels per picture
// pixel, and no further out than this fraction of the fitted scale.
constexpr double kMostDevicePixels = 32;
constexpr double kLeastOfFitted = 0.25;
// The first decode of a single picture is made at its shown size only when
// the picture holds at least this many times its pixels; a smaller one is
// decoded in full at once, which zooming needs anyway.
constexpr double kScaledDecodeGain = 4;
// A paint scales a picture to the box's whole size and keeps it only up to
// this many pixels; a larger box (a zoomed picture, mostly outside the pane)
// scales the part that is exposed.
constexpr qint64 kLargestCachedScale = qint64(4096) * 4096;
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

// A picture of `natural` fitted into `cell`, centred: the rectangle the
// grid shows it in (rounded as a widget's geometry is).
QRectF FittedInCell(QSize natural, const QRectF& cell)
{
    const double scale = std::min(cell.width() / natural.width(), cell.height() / natural.height());
    const double width = natural.width() * scale;
    const double height = natural.height() * scale;
    return {cell.x() + (cell.width() - width) / 2, cell.y() + (cell.height() - height) / 2, width, height};
}

QRect Rounded(const QRectF& place)
{
    return {qRound(place.x()), qRound(place.y()), qRound(place.width()), qRound(place.height())};
}

// A thumbnail job's work: the picture at `shown` device pixels (invalid:
// the large class, left for the display to scale), from the shared cache or
// decoded; `natural` becomes the picture's size when it was not known. A new
// cache entry is left to the queue's later work.
QImage ShownThumbnail(const QString& path, QSize& natural, QSize shown,
                      const library::ThumbnailQueue::Cancelled& cancelled, library::ThumbnailQueue& queue)
{
    const int side = std::max(shown.width(), shown.height());
    if (side > library::ThumbnailSide(library::ThumbnailSize::Large)) {
        // Larger than any cached class: decoded at the cell's size, as a
        // scaled-up thumbnail would look blurred.
        if (cancelled())
            return {};
        return library::DecodeUncached(path, shown);
    }
    const library::ThumbnailSize sizeClass =
        shown.isValid() ? library::ThumbnailSizeFor(shown) : library::ThumbnailSize::Large;
    // The entry is written after the pictures in view, in small batches.
    library::Thumbnail thumbnail = library::MakeThumbnail(path, sizeClass, natural, cancelled, true);
    if (thumbnail.write)
        queue.Later(std::move(thumbnail.write));
    QImage image = thumbnail.image;
    if (!natural.isValid())
        natural = thumbnail.natural;
    if (!image.isNull() && !shown.isEmpty() && image.size() != shown)
        image = image.scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
}

} // namespace

// ---------------------------------------------------------------- ThumbnailGrid

ThumbnailGrid::ThumbnailGrid(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Picture2Grid"));
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void ThumbnailGrid::Lay(const QStringList& tags, int columns, int rows)
{
    m_Cells.clear();
    m_Cells.reserve(tags.size());
    for (const QString& tag : tags)
        m_Cells.append(Cell{{}, tag, {}, {}, {}, false});
    m_Columns = std::max(1, columns);
    m_Rows = std::max(1, rows);
    m_Pressed = -1;
    Relay();
}

void ThumbnailGrid::Relay()
{
    const double cellWidth = double(width()) / m_Columns;
    const double cellHeight = double(height()) / m_Rows;
    for (int i = 0; i < Count(); ++i) {
        Cell& cell = m_Cells[i];
        cell.cell = QRectF((i % m_Columns) * cellWidth, (i / m_Columns) * cellHeight, cellWidth, cellHeight);
        Fit(cell);
    }
    update();
}

void ThumbnailGrid::Clear()
{
    m_Cells.clear();
    m_Pressed = -1;
    update();
}

void ThumbnailGrid::Fit(Cell& cell)
{
    cell.place = cell.natural.isEmpty() ? QRectF() : FittedInCell(cell.natural, cell.cell);
}

QRect ThumbnailGrid::Shown(const Cell& cell) const
{
    return Rounded(cell.place);
}

void ThumbnailGrid::SetNatural(int index, QSize natural)
{
    if (index < 0 || index >= Count())
        return;
    m_Cells[index].natural = natural;
    Fit(m_Cells[index]);
    update(Shown(m_Cells[index]));
}

void ThumbnailGrid::SetPicture(int index, const QImage& image)
{
    if (index < 0 || index >= Count())
        return;
    m_Cells[index].image = image;
    update(Shown(m_Cells[index]));
}

void ThumbnailGrid::SetFailed(int index)
{
    if (index < 0 || index >= Count())
        return;
    update(Shown(m_Cells[index]));
    m_Cells[index].failed = true;
    m_Cells[index].image = QImage();
}

int ThumbnailGrid::CellAt(QPointF pos) const
{
    if (Count() == 0 || width() <= 0 || height() <= 0)
        return -1;
    const int column = int(pos.x() / (double(width()) / m_Columns));
    const int row = int(pos.y() / (double(height()) / m_Rows));
    const int index = row * m_Columns + column;
    if (column < 0 || column >= m_Columns || row < 0 || index >= Count())
        return -1;
    const Cell& cell = m_Cells[index];
    return !cell.failed && Shown(cell).contains(pos.toPoint()) ? index : -1;
}

void ThumbnailGrid::paintEvent(QPaintEvent* event)
{
    if (Count() == 0 || width() <= 0 || height() <= 0)
        return;
    QPainter painter(this);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::NoBrush);
    // Only the rows and columns the exposed part crosses are visited.
    const QRect exposed = event->rect();
    const double cellWidth = double(width()) / m_Columns;
    const double cellHeight = double(height()) / m_Rows;
    const int firstColumn = std::max(0, int(exposed.left() / cellWidth) - 1);
    const int lastColumn = std::min(m_Columns - 1, int(exposed.right() / cellWidth) + 1);
    const int firstRow = std::max(0, int(exposed.top() / cellHeight) - 1);
    const int lastRow = std::min(m_Rows - 1, int(exposed.bottom() / cellHeight) + 1);
    for (int row = firstRow; row <= lastRow; ++row) {
        for (int column = firstColumn; column <= lastColumn; ++column) {
            const int index = row * m_Columns + column;
            if (index >= Count())
                break;
            const Cell& cell = m_Cells[index];
            const QRect shown = Shown(cell);
            if (cell.failed || shown.isEmpty() || !shown.intersects(exposed))
                continue;
            if (!cell.image.isNull())
                painter.drawImage(shown, cell.image);
            painter.drawRect(shown.adjusted(0, 0, -1, -1));
        }
    }
}

void ThumbnailGrid::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_Pressed = CellAt(event->position());
}

void ThumbnailGrid::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const int pressed = m_Pressed;
    m_Pressed = -1;
    if (pressed < 0 || CellAt(event->position()) != pressed)
        return;
    // A copy: whoever hears the click may show something else, which empties the grid.
    const QString tag = m_Cells[pressed].tag;
    Q_EMIT Clicked(tag);
}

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
    SetPicture(picture, QImage());
}

void ImageBox::SetPicture(const QImage& picture, const QImage& small)
{
    m_Picture = picture;
    m_Small = small.size().width() < picture.size().width() ? small : QImage();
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
        const QSize target = size() * devicePixelRatioF();
        // The smaller copy serves while the box needs no more pixels than it holds.
        const QImage& picture = !m_Small.isNull() && target.width() <= m_Small.width() ? m_Small : m_Picture;
        if (!Stretch) {
            painter.drawImage(0, 0, m_Picture);
        } else if (picture.size() == target) {
            painter.drawImage(rect(), picture); // decoded at the size it is shown
        } else if (qint64(width()) * height() <= qint64(picture.width()) * picture.height() &&
                   qint64(target.width()) * target.height() <= kLargestCachedScale) {
            // Made smaller: scaled once with averaging, which looks better
            // than the painter's filter and costs nothing on the next paint.
            if (m_Scaled.size() != target)
                m_Scaled = picture.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            painter.drawImage(rect(), m_Scaled);
        } else {
            // Zoomed in beyond the picture's pixels, or a box far larger than
            // the pane: only the part that is exposed is scaled.
            const QRectF exposed = event->rect();
            const double sx = double(picture.width()) / width();
            const double sy = double(picture.height()) / height();
            const QRectF source(exposed.x() * sx, exposed.y() * sy, exposed.width() * sx,
                                exposed.height() * sy);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(exposed, picture, source);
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
    if (!m_LeftDown || !(event->buttons() & Qt::LeftButton))
        return;
    // Screen positions: the box itself moves while it is dragged.
    const QPointF at = event->globalPosition();
    if (!m_Dragging && (at - m_DragFrom).manhattanLength() < QApplication::startDragDistance())
        return;
    m_Dragging = true;
    const QPointF delta = at - m_DragFrom;
    m_DragFrom = at;
    Q_EMIT Dragged(this, delta);
}

void ImageBox::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_LeftDown = true;
        m_Dragging = false;
        m_DragFrom = event->globalPosition();
    }
    Q_EMIT MousePressed(this, int(event->button()));
}

void ImageBox::mouseReleaseEvent(QMouseEvent* event)
{
    const bool left = event->button() == Qt::LeftButton && m_LeftDown;
    const bool click = left && rect().contains(event->pos());
    const bool dragged = m_Dragging;
    if (event->button() == Qt::LeftButton) {
        m_LeftDown = false;
        m_Dragging = false;
    }
    if (left)
        Q_EMIT LeftReleased(this, dragged);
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
    m_Canvas->installEventFilter(this); // the wheel

    AddImage(); // element 0 always exists

    m_Grid = new ThumbnailGrid(m_Canvas);
    m_Grid->hide();
    connect(m_Grid, &ThumbnailGrid::Clicked, this, [this](const QString& tag) {
        if (m_ThumbMode)
            Q_EMIT ThumbnailClicked(tag);
    });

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

    // The single picture's first decode and, at most, its full one.
    m_SinglePool.setMaxThreadCount(2);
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
    m_SinglePool.clear();
    m_SinglePool.waitForDone();
}

void PreviewPane::resizeEvent(QResizeEvent* event)
{
    const QSizeF before = m_Canvas->size();
    QFrame::resizeEvent(event);
    m_Canvas->setGeometry(contentsRect());
    Label14->setGeometry(m_Canvas->rect());
    UpdateHint();
    if (m_Canvas->size() != before)
        FollowResize(before);
}

void PreviewPane::SetHint(const QString& text)
{
    m_Hint->setText(text);
    UpdateHint();
}

void PreviewPane::UpdateHint()
{
    bool showing = !m_Grid->isHidden();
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
    box->installEventFilter(this); // the wheel
    connect(box, &ImageBox::MouseMoved, this, [this](ImageBox*, QPointF pos, int buttons) {
        n_X = pos.x();
        n_Y = pos.y();
        n_Button = buttons;
    });
    connect(box, &ImageBox::MousePressed, this, [this](ImageBox* b, int button) {
        if (m_ThumbMode)
            return;
        // The left button zooms at its release, unless the mouse moved on to
        // drag the picture meanwhile.
        m_LeftPending = button == 1;
        if (button != 1)
            Zoom(b, button);
    });
    connect(box, &ImageBox::Dragged, this, [this](ImageBox* b, QPointF delta) {
        if (m_ThumbMode)
            return;
        m_LeftPending = false; // a drag never zooms
        if (m_Fitted || b->NaturalSize().isEmpty())
            return; // a fitted picture stays where it is
        b->SetPlace(b->Place().translated(delta));
    });
    connect(box, &ImageBox::LeftReleased, this, [this](ImageBox* b, bool dragged) {
        const bool zoom = m_LeftPending && !dragged && !m_ThumbMode;
        m_LeftPending = false;
        if (zoom)
            Zoom(b, 1);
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
    m_SinglePool.clear();
    m_Pending = 0;
    Image1[0]->ClearPicture();
    m_Grid->Clear();
    m_Grid->hide();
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
    m_SinglePath = path;
    m_Fitted = true;
    m_DetailRequested = false;
    m_LeftPending = false;
    m_FirstPicture = QImage();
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
        DecodeSingle(path, FirstDecodeSize(), false);
    } else if (probe.readable) {
        DecodeSingle(path, QSize(), false); // placed when the size is known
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
    if (n > kBoxedThumbs) {
        ShowGrid(thumbs, columns, rows);
        SettleIfIdle();
        return;
    }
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
             QSize size = natural;
             const QImage image = ShownThumbnail(path, size, shown, cancelled, m_ThumbQueue);
             if (cancelled())
                 return; // a later display has begun; nobody waits for this one
             QMetaObject::invokeMethod(
                 this, [this, generation, index, image, size] { Delivered(generation, index, image, size); },
                 Qt::QueuedConnection);
         }});
}

void PreviewPane::ShowGrid(const QList<Thumb>& thumbs, int columns, int rows)
{
    QStringList tags;
    tags.reserve(thumbs.size());
    for (const Thumb& thumb : thumbs)
        tags << QString::number(thumb.index);
    m_Grid->setGeometry(m_Canvas->rect());
    m_Grid->Lay(tags, columns, rows);
    m_Grid->show();

    // Nothing of a file is read here: each job reads its header, then the
    // thumbnail, on a worker.
    const int generation = m_Generation.load();
    const double ratio = devicePixelRatioF();
    QList<library::ThumbnailQueue::Job> jobs;
    jobs.reserve(thumbs.size());
    for (int i = 0; i < int(thumbs.size()); ++i) {
        const QString& path = thumbs[i].path;
        if (path.isEmpty()) {
            m_Grid->SetFailed(i);
            continue;
        }
        const QRectF cell = m_Grid->At(i).cell;
        ++m_Pending;
        jobs.append(
            {cell,
             [this, generation, i, path, cell, ratio](const library::ThumbnailQueue::Cancelled& cancelled) {
                 if (cancelled())
                     return;
                 const library::PictureProbe probe = library::ProbePicture(path);
                 QSize natural = probe.size;
                 QImage image;
                 bool failed = !probe.readable;
                 if (probe.readable) {
                     QSize shown;
                     if (natural.isValid())
                         shown = Rounded(FittedInCell(natural, cell)).size() * ratio;
                     if (!natural.isValid() || !shown.isEmpty()) {
                         image = ShownThumbnail(path, natural, shown, cancelled, m_ThumbQueue);
                         failed = image.isNull();
                     }
                 }
                 if (cancelled())
                     return;
                 QMetaObject::invokeMethod(
                     this,
                     [this, generation, i, image, natural, failed] {
                         GridDelivered(generation, i, failed ? QImage() : image, failed ? QSize() : natural);
                     },
                     Qt::QueuedConnection);
             }});
    }
    m_ThumbQueue.Replace(std::move(jobs), ThumbFocus());
}

void PreviewPane::GridDelivered(int generation, int index, const QImage& image, QSize natural)
{
    if (generation != m_Generation.load() || !m_ThumbMode || index >= m_Grid->Count())
        return;
    --m_Pending;
    if (!natural.isValid()) {
        m_Grid->SetFailed(index);
    } else {
        m_Grid->SetNatural(index, natural);
        QImage shown = image;
        const QSize size = Rounded(m_Grid->At(index).place).size() * devicePixelRatioF();
        if (!shown.isNull() && !size.isEmpty() && shown.size() != size)
            shown = shown.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (!shown.isNull())
            m_Grid->SetPicture(index, shown);
    }
    SettleIfIdle();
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

void PreviewPane::DecodeSingle(const QString& path, QSize scaledSize, bool detail)
{
    const int generation = m_Generation.load();
    ++m_Pending;
    m_SinglePool.start([this, generation, path, scaledSize, detail] {
        QImage image;
        if (m_Generation.load() == generation)
            image = library::DecodePicture(path, scaledSize);
        if (m_Generation.load() != generation)
            return; // another display has begun
        QMetaObject::invokeMethod(
            this, [this, generation, image, detail] { SingleDelivered(generation, image, detail); },
            Qt::QueuedConnection);
    });
}

void PreviewPane::SingleDelivered(int generation, const QImage& image, bool detail)
{
    if (generation != m_Generation.load() || m_ThumbMode)
        return;
    --m_Pending;
    ImageBox* box = Image1[0];
    if (image.isNull()) {
        // A full decode that failed leaves the first one in place.
        if (!detail) {
            box->ClearPicture();
            box->hide();
        }
    } else if (detail) {
        box->SetPicture(image, m_FirstPicture);
    } else {
        if (box->NaturalSize().isEmpty()) {
            // The header did not tell the size: the picture is fitted now.
            box->SetNaturalSize(image.size());
            Fit(box, m_Slots[0].cell, false);
        }
        m_FirstPicture = image;
        box->SetPicture(image);
        box->show();
    }
    EnsureDetail();
    SettleIfIdle();
}

QSize PreviewPane::FirstDecodeSize() const
{
    const ImageBox* box = Image1[0];
    const QSize natural = box->NaturalSize();
    QSize shown = (box->Place().size() * devicePixelRatioF()).toSize();
    if (shown.isEmpty()) {
        // The pane is not laid out yet: the screen's size stands in for it.
        const QScreen* where = screen() ? screen() : QGuiApplication::primaryScreen();
        if (!where)
            return {};
        shown = natural.scaled(where->size() * where->devicePixelRatio(), Qt::KeepAspectRatio);
    }
    if (shown.isEmpty() || double(natural.width()) * natural.height() <
                               kScaledDecodeGain * double(shown.width()) * shown.height())
        return {};
    return shown;
}

void PreviewPane::EnsureDetail()
{
    ImageBox* box = Image1[0];
    if (m_ThumbMode || m_DetailRequested || m_SinglePath.isEmpty() || !box->HasPicture())
        return;
    const QSize natural = box->NaturalSize();
    const QSize decoded = box->Picture().size();
    if (decoded.width() >= natural.width() && decoded.height() >= natural.height())
        return; // it holds every pixel already
    // A little leeway for rounding: the fitted size itself never asks.
    if (box->Place().width() * devicePixelRatioF() <= decoded.width() + 1.0 &&
        box->Place().height() * devicePixelRatioF() <= decoded.height() + 1.0)
        return;
    m_DetailRequested = true;
    DecodeSingle(m_SinglePath, QSize(), true);
}

bool PreviewPane::FitPicture()
{
    ImageBox* box = Image1[0];
    m_LeftPending = false;
    if (m_ThumbMode || box->NaturalSize().isEmpty() || box->isHidden())
        return false;
    m_Slots[0] = {QRectF(m_Canvas->rect()), false};
    Fit(box, m_Slots[0].cell, false);
    m_Fitted = true;
    return true;
}

void PreviewPane::wheelEvent(QWheelEvent* event)
{
    if (!WheelZoom(event, m_Canvas->mapFrom(this, event->position())))
        QFrame::wheelEvent(event);
}

bool PreviewPane::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Wheel) {
        auto* widget = qobject_cast<QWidget*>(watched);
        auto* wheel = static_cast<QWheelEvent*>(event);
        // A picture's point is taken against its unrounded place, as a zoom
        // step takes the mouse point.
        if (auto* box = qobject_cast<ImageBox*>(watched); box && box->parentWidget() == m_Canvas)
            return WheelZoom(wheel, box->Place().topLeft() + wheel->position());
        if (widget == m_Canvas)
            return WheelZoom(wheel, wheel->position());
    }
    return QFrame::eventFilter(watched, event);
}

bool PreviewPane::WheelZoom(QWheelEvent* event, QPointF at)
{
    ImageBox* box = Image1[0];
    const int delta = event->angleDelta().y();
    if (m_ThumbMode || box->isHidden() || box->NaturalSize().isEmpty() || delta == 0)
        return false;
    event->accept();
    // Any delta counts in proportion, so a touchpad's many small steps add
    // up to the notches they stand for.
    ZoomAbout(std::pow(kWheelStep, delta / 120.0), at);
    return true;
}

void PreviewPane::ZoomAbout(double factor, QPointF at)
{
    ImageBox* box = Image1[0];
    const QSizeF natural = box->NaturalSize();
    const QRectF place = box->Place();
    if (natural.isEmpty() || place.width() <= 0 || m_Canvas->width() <= 0 || m_Canvas->height() <= 0)
        return;
    const double fitted =
        std::min(m_Canvas->width() / natural.width(), m_Canvas->height() / natural.height());
    const double most = std::max(kMostDevicePixels / devicePixelRatioF(), fitted);
    const double least = std::min(fitted * kLeastOfFitted, most);
    const double scale = place.width() / natural.width();
    double next = std::clamp(scale * factor, least, most);
    if (natural.width() * next > kLargestSide || natural.height() * next > kLargestSide)
        next = scale;
    if (std::abs(next - scale) < 1e-9 * scale)
        return;
    const double ratio = next / scale;
    box->SetPlace(QRectF(at.x() - (at.x() - place.x()) * ratio, at.y() - (at.y() - place.y()) * ratio,
                         natural.width() * next, natural.height() * next));
    m_Fitted = false;
    EnsureDetail();
}

void PreviewPane::FollowResize(QSizeF before)
{
    if (m_ThumbMode) {
        PlaceThumbs();
        return;
    }
    ImageBox* box = Image1[0];
    m_Slots[0] = {QRectF(m_Canvas->rect()), false};
    if (box->NaturalSize().isEmpty())
        return;
    if (m_Fitted) {
        Fit(box, m_Slots[0].cell, false);
    } else {
        // The zoom stays; so does the point at the pane's centre.
        const QPointF shift((m_Canvas->width() - before.width()) / 2,
                            (m_Canvas->height() - before.height()) / 2);
        box->SetPlace(box->Place().translated(shift));
    }
    EnsureDetail();
}

void PreviewPane::PlaceThumbs()
{
    if (!m_Grid->isHidden()) {
        m_Grid->setGeometry(m_Canvas->rect());
        m_Grid->Relay();
        return;
    }
    // The rule of the grid as a thumbnail display lays it out.
    const int n = std::min(m_ThumbCount, ImageCount());
    if (n <= 0)
        return;
    const int columns = int(std::lround(std::sqrt(double(m_ThumbCount))));
    const int rows = int(std::ceil(std::sqrt(double(m_ThumbCount))));
    const double cellWidth = double(m_Canvas->width()) / columns;
    const double cellHeight = double(m_Canvas->height()) / rows;
    for (int i = 0; i < n; ++i) {
        m_Slots[i] = {QRectF((i % columns) * cellWidth, (i / columns) * cellHeight, cellWidth, cellHeight),
                      true};
        if (Image1[i]->NaturalSize().isValid())
            Fit(Image1[i], m_Slots[i].cell, true);
    }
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
    m_Fitted = false;
    EnsureDetail();
}
