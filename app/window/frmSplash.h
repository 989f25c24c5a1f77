#pragma once
// The small "Exiting" window shown while the program saves and cleans up on
// its way out: no title bar buttons, not in the task bar, 1,455 twips wide
// and centred on the screen. Its label `lblExit` carries the progress texts.
#include <QWidget>

class QLabel;

class frmSplash : public QWidget {
    Q_OBJECT
public:
    static constexpr int DesignWidth = 1455;
    static constexpr int DesignHeight = 615;

    explicit frmSplash(QWidget* parent = nullptr);
    void SetText(const QString& text);
    QString Text() const;

private:
    QLabel* lblExit = nullptr;
};
