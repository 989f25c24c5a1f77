#pragma once
// The main window of Vollmark: a tab strip over three equally sized frames
// (View, Get, Setup) and a status bar with seven panels and a clock. The
// window is the program; it is created first and the program ends with it.
#include <QMainWindow>
#include <QTime>

#include <array>

class QLabel;
class QTabBar;
class QTimer;

namespace controls {
class GroupFrame;
}

class frmMain : public QMainWindow {
    Q_OBJECT
public:
    explicit frmMain(QWidget* parent = nullptr);

    // The clock text for `time`: the system's long time format without its
    // time-zone part, so that it fits the last status-bar panel.
    static QString ClockText(const QTime& time);

    // Designed size of each frame, in twips.
    static constexpr int FrameDesignWidth = 11055;
    static constexpr int FrameDesignHeight = 9255;
    // What the window keeps beside and around the frames, in twips.
    static constexpr int FrameWidthMargin = 220;
    static constexpr int FrameHeightMargin = 1520;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void CreateFrames(QWidget* host);
    void CreateStatusBar();
    void LayoutControls();
    void TabStrip1_Click(int index);
    void Timer1_Timer();

    QTabBar* TabStrip1 = nullptr;
    std::array<controls::GroupFrame*, 3> Frame1{};
    QWidget* WebBrowser1 = nullptr;
    std::array<QLabel*, 7> m_Panels{};
    QTimer* Timer1 = nullptr;
};
