#pragma once
// The preview pane `Picture2` of the View tab: one picture fitted to the pane
// and zoomed about the mouse point, or a page's pictures as a grid of
// thumbnails. The single picture follows the pane's size while it is fitted,
// zooms with the wheel about the pointer and is dragged with the left button
// once zoomed; a large one is decoded at the size it is shown first and in
// full only when a zoom asks for more detail. A page of up to kBoxedThumbs
// pictures gets an element each, its geometry settled at once from each
// file's header; a larger page is painted by one grid widget whose cells are
// placed as the workers read their headers, so the window's thread reads no
// file of it. The pixels are decoded on worker threads at the size they are
// shown and arrive later, and the window stays responsive. Thumbnails come
// from the desktop's shared cache when it holds them (ThumbnailCache), those
// in view first (ThumbnailQueue). The pane decides nothing about the tree:
// the main window tells it what to show and hears which thumbnail was clicked.
#include "ThumbnailQueue.h"

#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QList>
#include <QThreadPool>
#include <QWidget>

#include <atomic>

class PreviewPane;

// One element of the `Image1` array: an image box that shows its picture at
// its natural size, or stretched to its own size, with an optional
// single-line border. `Tag` holds the tree index of the node it shows.
class ImageBox : public QWidget {
    Q_OBJECT
public:
    ImageBox(int index, QWidget* parent);

    int Index() const { return m_Index; }
    QString Tag;
    bool Stretch = false;

    bool BorderStyle() const { return m_Border; }
    void SetBorderStyle(bool single);
    // The picture's natural size; empty when the box has no picture.
    QSize NaturalSize() const { return m_Natural; }
    void SetNaturalSize(QSize size) { m_Natural = size; }
    // The place in pane coordinates, kept unrounded so that zoom steps do not
    // gather rounding errors; the widget's geometry is its rounded form.
    QRectF Place() const { return m_Place; }
    void SetPlace(const QRectF& place);

    bool HasPicture() const { return !m_Picture.isNull(); }
    const QImage& Picture() const { return m_Picture; }
    void SetPicture(const QImage& picture);
    // `picture` with a smaller copy of it (`small`, the size it was first
    // shown at): a paint that needs no more pixels than the copy holds uses
    // the copy, so a full picture costs nothing while the view is small.
    void SetPicture(const QImage& picture, const QImage& small);
    void ClearPicture();

Q_SIGNALS:
    // Visual Basic's button numbers: 1 left, 2 right, 4 middle.
    void MouseMoved(ImageBox* box, QPointF pos, int buttons);
    void MousePressed(ImageBox* box, int button);
    // The left button held and moved beyond the drag distance from its
    // press: `delta` is the move since the last report, in screen pixels.
    void Dragged(ImageBox* box, QPointF delta);
    // The left button let go after a press on this box; `dragged` when the
    // mouse moved beyond the drag distance in between.
    void LeftReleased(ImageBox* box, bool dragged);
    void Clicked(ImageBox* box);
    void DoubleClicked(ImageBox* box);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    int m_Index;
    bool m_Border = false;
    bool m_LeftDown = false;
    bool m_Dragging = false;
    QPointF m_DragFrom; // screen position of the press, then of the last drag report
    QSize m_Natural;
    QRectF m_Place;
    QImage m_Picture;
    QImage m_Small;  // a smaller copy of m_Picture, or null
    QImage m_Scaled; // m_Picture at the box's size, made at the first paint that needs it
};

// The thumbnail grid of a page with many pictures: one widget paints every
// cell, so that a page of thousands of pictures costs no widget, no window
// system request and no event per picture. Each cell shows its picture
// fitted and centred, with a single-line border, once its size is known.
class ThumbnailGrid : public QWidget {
    Q_OBJECT
public:
    struct Cell {
        QRectF cell;   // the cell, in grid coordinates
        QString tag;   // the tree index of the node it shows
        QSize natural; // invalid until the header has been read
        QRectF place;  // the picture fitted into the cell; empty until the size is known
        QImage image;
        bool failed = false; // not a picture: the cell stays empty
    };
    explicit ThumbnailGrid(QWidget* parent);

    // `count` cells of `columns` in a row, filling the grid's size.
    void Lay(const QStringList& tags, int columns, int rows);
    // The cells laid out again for the grid's present size.
    void Relay();
    void Clear();
    int Count() const { return int(m_Cells.size()); }
    const Cell& At(int index) const { return m_Cells[index]; }
    void SetNatural(int index, QSize natural);
    void SetPicture(int index, const QImage& image);
    void SetFailed(int index);
    // The cell shown at `pos`; -1 for none.
    int CellAt(QPointF pos) const;

Q_SIGNALS:
    void Clicked(const QString& tag);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void Fit(Cell& cell);
    QRect Shown(const Cell& cell) const;

    QList<Cell> m_Cells;
    int m_Columns = 1;
    int m_Rows = 1;
    int m_Pressed = -1;
};

class PreviewPane : public QFrame {
    Q_OBJECT
public:
    struct Thumb {
        QString path; // empty when the node names no file; a missing file leaves its cell empty
        int index;    // the picture node's tree index
    };

    explicit PreviewPane(QWidget* parent = nullptr);
    ~PreviewPane() override;

    // The single picture (`ShowNode` with button 1). `isPicture` false: a
    // page node, shown as nothing, with "None" unless the tree's mouse is
    // down. `path` empty: a picture node whose file is missing ("None").
    void ShowPicture(bool isPicture, const QString& path, bool mousePressed);
    // The thumbnail grid (`ShowNode` with button 2), in tree order.
    void ShowThumbs(const QList<Thumb>& thumbs);
    // Clears the single picture and takes down every other element.
    void RemoveThumbs();

    bool bThumbMode() const { return m_ThumbMode; }
    int n_Thumb_Count() const { return m_ThumbCount; }
    double ZoomFactor() const { return m_Zoom; }
    QPointF LastMousePoint() const { return {n_X, n_Y}; }
    int ImageCount() const { return int(Image1.size()); }
    ImageBox* Image(int index) const { return index >= 0 && index < ImageCount() ? Image1[index] : nullptr; }
    QLabel* NoneLabel() const { return Label14; }
    // Pages of more than this many pictures are shown on the painted grid
    // (`Grid()`), their headers read on the workers; smaller ones get an
    // element each, laid out at once.
    static constexpr int kBoxedThumbs = 100;
    ThumbnailGrid* Grid() const { return m_Grid; }
    // A short text for a pane that shows no picture: what to do next. It
    // stands in the middle of an empty pane, and below "None" when that is
    // shown; it hides while a picture or thumbnails are shown.
    void SetHint(const QString& text);
    QLabel* HintLabel() const { return m_Hint; }
    // The area the elements are placed in; the pane's width and height.
    QWidget* Canvas() const { return m_Canvas; }
    // True when every picture of the current display has its pixels or has
    // failed to load, and the thumbnails it decoded are in the cache.
    bool Idle() const { return m_Pending == 0 && m_ThumbQueue.Idle(); }
    // The single picture back to its fitted view (the View tab's F key);
    // false when no single picture is shown.
    bool FitPicture();
    // True while the single picture is shown in its fitted view: a resize
    // fits it again. A zoom or a drag ends it; a resize then keeps the zoom
    // and the point at the pane's centre.
    bool Fitted() const { return m_Fitted; }

Q_SIGNALS:
    // A thumbnail was clicked; `tag` is its `Tag`.
    void ThumbnailClicked(const QString& tag);
    // The last picture of the current display has arrived (or failed).
    void PicturesShown();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    // The wheel over the canvas and its pictures is taken here at once: a
    // wheel event sent by the program does not travel up to the pane.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ImageBox* AddImage();
    void Connect(ImageBox* box);
    // Element `box` fitted into `cell` (a rectangle of the pane), centred
    // there when `centre`, else at the cell's top-left corner.
    void Fit(ImageBox* box, const QRectF& cell, bool centre);
    // A thumbnail's job: from the shared cache, or decoded and written there.
    void QueueThumb(QList<library::ThumbnailQueue::Job>& jobs, ImageBox* box, const QString& path);
    // The part of the grid in view, which the thumbnail queue serves first.
    QRectF ThumbFocus() const;
    void Delivered(int generation, int index, const QImage& image, QSize natural);
    // The painted grid's display, and a cell's picture arriving.
    void ShowGrid(const QList<Thumb>& thumbs, int columns, int rows);
    void GridDelivered(int generation, int index, const QImage& image, QSize natural);
    void Zoom(ImageBox* box, int button);
    // The single picture: decoded on the pane's own workers, `scaledSize`
    // empty for the full picture.
    void DecodeSingle(const QString& path, QSize scaledSize, bool detail);
    void SingleDelivered(int generation, const QImage& image, bool detail);
    // The size the single picture is decoded at first: its fitted size in
    // device pixels when the picture holds many more pixels than that, else
    // empty (the full picture).
    QSize FirstDecodeSize() const;
    // Starts the full decode once the view shows more than the decoded
    // picture holds (more than one device pixel per picture pixel).
    void EnsureDetail();
    // The wheel's zoom: the picture scaled by `factor` about `at` (canvas
    // coordinates), kept between a quarter of its fitted scale and 32
    // device pixels per picture pixel.
    void ZoomAbout(double factor, QPointF at);
    // A wheel event at `at` (canvas coordinates); false when it does not zoom.
    bool WheelZoom(QWheelEvent* event, QPointF at);
    // The single picture or the thumbnail grid placed again after the
    // canvas changed from `before`.
    void FollowResize(QSizeF before);
    // The grid's cells for the current canvas, each picture fitted again.
    void PlaceThumbs();
    void SettleIfIdle();
    // Shows the hint when the pane shows nothing, and places it.
    void UpdateHint();

    QWidget* m_Canvas = nullptr;
    QList<ImageBox*> Image1;
    ThumbnailGrid* m_Grid = nullptr;
    QLabel* Label14 = nullptr;
    QLabel* m_Hint = nullptr;
    // Per element: the cell it is fitted into once its size is known (used
    // when the header did not tell the size), and whether it is centred.
    struct Slot {
        QRectF cell;
        bool centre = false;
    };
    QList<Slot> m_Slots;

    bool m_ThumbMode = false;
    int m_ThumbCount = 0;
    double n_X = 0;
    double n_Y = 0;
    int n_Button = 0;
    // The last zoom step. It starts at 1 so that a first press with a button
    // other than left or right leaves the picture as it is.
    double m_Zoom = 1.0;

    // The single picture's state: its file, whether the fitted view is shown,
    // whether the full decode was asked for, and a left press whose zoom
    // waits for the release (a drag instead moves the picture).
    QString m_SinglePath;
    bool m_Fitted = false;
    bool m_DetailRequested = false;
    bool m_LeftPending = false;
    QImage m_FirstPicture; // the first decode, kept beside the full one

    // Each display gets a new generation; decodes of an older one are
    // dropped, before they start or when they arrive.
    std::atomic<int> m_Generation{0};
    int m_Pending = 0;
    // The single picture's decodes, apart from the thumbnails' queue.
    QThreadPool m_SinglePool;
    // The grid's thumbnails, nearest the visible part first.
    library::ThumbnailQueue m_ThumbQueue;
};
