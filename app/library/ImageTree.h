#pragma once
// The two-level tree of received pictures: page nodes (key = the page's
// address, text = its title) with picture nodes below (text = the file name
// in the target folder, and the key too unless another page's node shows
// the same file, see AddSharedPicture). Keys are unique across the whole tree; an add
// with a key already present is refused. Nodes keep the order they were added
// in and carry a 1-based index in that order, closed up when nodes go. The
// tree view on the View tab follows this model through its signals.
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <memory>

namespace library {

class TreeNode {
public:
    const QString& Key() const { return m_Key; }
    const QString& Text() const { return m_Text; }
    TreeNode* Parent() const { return m_Parent; }
    const QList<TreeNode*>& ChildNodes() const { return m_Children; }
    int Children() const { return int(m_Children.size()); }
    bool IsPage() const { return m_Parent == nullptr; }
    // The top-level node this node belongs to.
    const TreeNode* Root() const { return m_Parent ? m_Parent : this; }
    // Parent text and own text joined by a backslash; a page's is its text.
    QString FullPath() const { return m_Parent ? m_Parent->m_Text + QLatin1Char('\\') + m_Text : m_Text; }

private:
    friend class ImageTree;
    QString m_Key;
    QString m_Text;
    TreeNode* m_Parent = nullptr;
    QList<TreeNode*> m_Children;
    qsizetype m_At = -1; // place in the tree's list of every node; -1 once gone
};

class ImageTree : public QObject {
    Q_OBJECT
public:
    explicit ImageTree(QObject* parent = nullptr);
    ~ImageTree() override;

    // Appended as the last page; nullptr when the key is taken.
    TreeNode* AddPage(const QString& key, const QString& text);
    // Appended as the page's last child; nullptr when the key is taken or no
    // page has `pageKey`.
    TreeNode* AddPicture(const QString& pageKey, const QString& key, const QString& text);
    // Shows the picture file `file` under the page: a new picture node with
    // text `file`, unless the page has one for that file already. Its key is
    // the file name, or, where another page's picture holds that key (one
    // file that two pages show), the page's key, a backslash and the file
    // name. nullptr when nothing was added.
    TreeNode* AddSharedPicture(const QString& pageKey, const QString& file);
    // The node and its children go; false when there is no such node.
    bool Remove(const QString& key);
    // Text and key of a picture node both become `newName`; false when the
    // old key is missing or the new one taken.
    bool RenamePicture(const QString& oldKey, const QString& newName);
    void Clear();

    TreeNode* Find(const QString& key) const { return m_ByKey.value(key); }
    int Count() const { return int(m_All.size()); }
    // 1-based, in order of addition; 0 for a node not in the tree. Each node
    // knows its place, so this costs the same for any size of tree.
    int Index(const TreeNode* node) const { return Holds(node) ? int(node->m_At) + 1 : 0; }
    // By 1-based index; nullptr when out of range.
    TreeNode* Item(int index) const { return index >= 1 && index <= Count() ? m_All[index - 1] : nullptr; }
    const QList<TreeNode*>& Pages() const { return m_Pages; }
    // The next sibling, or nullptr after the last.
    TreeNode* Next(const TreeNode* node) const;

    TreeNode* SelectedItem() const { return m_Selected; }
    void SetSelectedItem(TreeNode* node);

Q_SIGNALS:
    void NodeAdded(TreeNode* node);
    // Emitted before the node (and its children) go.
    void NodeAboutToBeRemoved(TreeNode* node);
    void NodeRenamed(TreeNode* node);
    void Cleared();
    void SelectionChanged(TreeNode* node);

private:
    bool Holds(const TreeNode* node) const
    {
        return node && node->m_At >= 0 && node->m_At < m_All.size() && m_All[node->m_At] == node;
    }

    QList<TreeNode*> m_All; // every node, in order of addition
    QList<TreeNode*> m_Pages;
    QHash<QString, TreeNode*> m_ByKey;
    TreeNode* m_Selected = nullptr;
};

} // namespace library
