#include "FolderPicker.h"

#include "DesktopIntegration.h"
#include "platform/Prompt.h"

#include <QDir>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QMimeDatabase>

namespace DesktopIntegration {

namespace {

QString Answer(const QString& folder)
{
    if (folder.isEmpty())
        return QString();
    QString native = QDir::cleanPath(folder);
    return native;
}

// Icons and type names from what a directory listing tells: folder or file,
// and the name. Qt's own provider opens every file it cannot place by its name
// to look at its first bytes; on Linux closing such a descriptor drops every
// record lock the program holds on that file, the settings store's included.
// A folder picker has no reason to read the files it lists.
class NameOnlyIconProvider : public QFileIconProvider {
public:
    QIcon icon(const QFileInfo& info) const override
    {
        if (info.isDir())
            return QFileIconProvider::icon(info.isRoot() ? Drive : Folder);
        return QFileIconProvider::icon(File);
    }
    QString type(const QFileInfo& info) const override
    {
        if (info.isDir())
            return QFileIconProvider::type(info); // "Folder", without opening anything
        const QMimeType mime =
            QMimeDatabase().mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
        return mime.comment().isEmpty() ? mime.name() : mime.comment();
    }
};

// One provider for every picker, alive for the whole run: the dialog's
// listing thread may still ask it while a dialog is being destroyed.
QAbstractFileIconProvider* PickerIcons()
{
    static NameOnlyIconProvider* const provider = new NameOnlyIconProvider;
    return provider;
}

// A folder dialog that asks before it takes a typed folder that is missing.
class PickerDialog : public QFileDialog {
public:
    PickerDialog(QWidget* owner, const QString& title, const QString& initial)
        : QFileDialog(owner, title, initial)
    {
        setObjectName(QStringLiteral("PickFolderDialog"));
        setFileMode(QFileDialog::Directory);
        setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
        setAcceptMode(QFileDialog::AcceptOpen);
        setIconProvider(PickerIcons());
    }

    bool m_OfferCreate = false;

    void accept() override
    {
        if (m_OfferCreate) {
            const QStringList chosen = selectedFiles();
            const QString typed = chosen.value(0);
            if (!typed.isEmpty() && !QFileInfo(typed).isDir()) {
                const auto answer = platform::Prompt().Message(
                    QStringLiteral("The Path You Typed Does Not Exist!\nWould you like to create it?"),
                    platform::PromptButtons::YesNo, QString());
                // Either way the dialog stays open: No to let the user choose
                // again, Yes to show the folder just made.
                if (answer == platform::PromptAnswer::Yes && CreateFolderChain(typed))
                    setDirectory(typed);
                return;
            }
        }
        QFileDialog::accept();
    }
};

QString Run(PickerDialog& dialog)
{
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    return Answer(dialog.selectedFiles().value(0));
}

} // namespace

QString PickFolder(QWidget* owner, const QString& title)
{
    PickerDialog dialog(owner, title, QString());
    return Run(dialog);
}

QString PickFolderEx(QWidget* owner, const QString& title, int extraFlags, const QString& initialFolder)
{
    Q_UNUSED(extraFlags)
    PickerDialog dialog(owner, title, initialFolder);
    dialog.m_OfferCreate = true;
    return Run(dialog);
}

} // namespace DesktopIntegration
