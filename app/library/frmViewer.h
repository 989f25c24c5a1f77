#pragma once
// The comparison window: the picture already at a destination beside the
// incoming one, with Yes (replace), No (keep the existing one) and Rename
// (keep both). Made on first use and then only hidden between uses.
#include "app/fileactions/DuplicateResolver.h"

#include <QWidget>
#include <array>

class QLabel;
class QPushButton;

class frmViewer final : public QWidget, public fileactions::IComparisonView {
    Q_OBJECT
public:
    explicit frmViewer(QWidget* parent = nullptr);

    // Shows both pictures and waits, with the event loop running, for an
    // answer; closing the window answers nothing ("").
    QString Ask(const QString& existingFile, const QString& incomingFile) override;

    // The answer given so far ("Yes", "No", "Rename"), empty while waiting.
    QString Tag() const { return m_Tag; }
    void Command1_Click(int index);

    // The question above the pictures: A file named "<name>" already exists. Replace it?
    static QString QuestionText(const QString& existingFile);
    // A file's size in bytes and, for a picture, in pixels.
    static QString SizeText(const QString& file, QSize pixels);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void ShowPicture(int pane, const QString& file);

    std::array<QLabel*, 2> Image1{};
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label5 = nullptr; // the question
    std::array<QLabel*, 2> SizeLabel{};
    std::array<QPushButton*, 3> Command1{};
    QString m_Tag;
    bool m_Waiting = false;
    bool m_Closed = false;
};
