/*
 * Keeps the tree's nodes in three structures that must agree: a list of every node in order of
 * addition, the page and child lists, and a hash by key. Adding fills all of them before
 * announcing the node, while removal announces first and then takes the node out of each. Every
 * node also stores its own place in the full list, which makes index lookups cheap but obliges
 * removal to renumber. The tree owns the nodes, so pointers held by listeners die with a removal
 * or a clear.
 */
#include "ImageTree.h"

#include <algorithm>

namespace library {

ImageTree::ImageTree(QObject* parent) : QObject(parent) {}

ImageTree::~ImageTree()
{
    // The full list holds pages and pictures alike, so this frees each node once; a node does not
    // delete its children.
    qDeleteAll(m_All);
}

TreeNode* ImageTree::AddPage(const QString& key, const QString& text)
{
    if (m_ByKey.contains(key))
        return nullptr;
    auto* node = new TreeNode;
    node->m_Key = key;
    node->m_Text = text;
    // Taken before the append, so it is the new node's zero-based place: the fourth node gets 3,
    // and Index() reports 4.
    node->m_At = m_All.size();
    m_All.append(node);
    m_Pages.append(node);
    m_ByKey.insert(key, node);
    Q_EMIT NodeAdded(node);
    return node;
}

TreeNode* ImageTree::AddPicture(const QString& pageKey, const QString& key, const QString& text)
{
    TreeNode* page = m_ByKey.value(pageKey);
    if (!page || !page->IsPage() || m_ByKey.contains(key))
        return nullptr;
    auto* node = new TreeNode;
    node->m_Key = key;
    node->m_Text = text;
    node->m_Parent = page;
    page->m_Children.append(node);
    node->m_At = m_All.size();
    m_All.append(node);
    m_ByKey.insert(key, node);
    Q_EMIT NodeAdded(node);
    return node;
}

TreeNode* ImageTree::AddSharedPicture(const QString& pageKey, const QString& file)
{
    TreeNode* page = m_ByKey.value(pageKey);
    if (!page || !page->IsPage() || file.isEmpty())
        return nullptr;
    // Compared by text, since this page's node may be keyed with the page's key in front.
    for (const TreeNode* child : page->m_Children)
        if (child->m_Text == file)
            return nullptr;
    const TreeNode* holder = m_ByKey.value(file);
    if (!holder)
        return AddPicture(pageKey, file, file);
    // The file name is itself a page's key, so nothing is added.
    if (holder->IsPage())
        return nullptr;
    return AddPicture(pageKey, pageKey + QLatin1Char('\\') + file, file);
}

bool ImageTree::Remove(const QString& key)
{
    TreeNode* node = m_ByKey.value(key);
    if (!node)
        return false;
    Q_EMIT NodeAboutToBeRemoved(node);
    // Worked out now, because the selected node may be among those deleted below.
    const bool selectionGoes = m_Selected && (m_Selected == node || m_Selected->Parent() == node);
    // Searched from the end: the node that goes is most often one of the last.
    QList<TreeNode*>& siblings = node->m_Parent ? node->m_Parent->m_Children : m_Pages;
    siblings.removeAt(siblings.lastIndexOf(node));

    // The node and its children leave the list of every node in one pass
    // from the first of them; the nodes after it close up.
    qsizetype from = node->m_At;
    // -1 marks a node as leaving for the pass below.
    node->m_At = -1;
    for (TreeNode* child : std::as_const(node->m_Children)) {
        from = std::min(from, child->m_At);
        child->m_At = -1;
    }
    // Children need not follow their page directly. With six nodes, removing the page at 1 with
    // children at 2 and 4 moves 3 to 1 and 5 to 2, leaving three.
    qsizetype kept = from;
    for (qsizetype i = from; i < m_All.size(); ++i) {
        TreeNode* n = m_All[i];
        if (n->m_At < 0)
            continue;
        n->m_At = kept;
        m_All[kept++] = n;
    }
    m_All.resize(kept);

    for (TreeNode* child : std::as_const(node->m_Children)) {
        m_ByKey.remove(child->m_Key);
        delete child;
    }
    // Uses the node's own key before deleting it; `key` may refer to that same string and must not
    // be read afterwards.
    m_ByKey.remove(node->m_Key);
    delete node;
    if (selectionGoes) {
        m_Selected = nullptr;
        Q_EMIT SelectionChanged(nullptr);
    }
    return true;
}

bool ImageTree::RenamePicture(const QString& oldKey, const QString& newName)
{
    TreeNode* node = m_ByKey.value(oldKey);
    if (!node || (newName != oldKey && m_ByKey.contains(newName)))
        return false;
    // Has to precede the assignment of the new key, as `oldKey` may be a reference to the node's
    // own.
    m_ByKey.remove(oldKey);
    node->m_Key = newName;
    node->m_Text = newName;
    m_ByKey.insert(newName, node);
    Q_EMIT NodeRenamed(node);
    return true;
}

void ImageTree::Clear()
{
    qDeleteAll(m_All);
    m_All.clear();
    m_Pages.clear();
    m_ByKey.clear();
    const bool hadSelection = m_Selected;
    m_Selected = nullptr;
    // Listeners get no signal per node here, and their node pointers are already dead.
    Q_EMIT Cleared();
    if (hadSelection)
        Q_EMIT SelectionChanged(nullptr);
}

TreeNode* ImageTree::Next(const TreeNode* node) const
{
    const QList<TreeNode*>& siblings = node->m_Parent ? node->m_Parent->m_Children : m_Pages;
    const qsizetype at = siblings.indexOf(const_cast<TreeNode*>(node));
    return at >= 0 && at + 1 < siblings.size() ? siblings[at + 1] : nullptr;
}

void ImageTree::SetSelectedItem(TreeNode* node)
{
    // Null clears the selection; a node outside the tree is ignored. The check reads the node, so
    // it must not have been deleted.
    if (node && !Holds(node))
        return;
    m_Selected = node;
    Q_EMIT SelectionChanged(node);
}

} // namespace library
