/*
 * Keeps the nodes of the page and picture tree and announces each change through signals. One node
 * is reachable by several routes: m_All, which owns it, m_ByKey, and either m_Pages or its page's
 * child list. Adding, removing and clearing must keep these in step. Additions and renames are
 * signalled once the lists agree, a removal while the node is still whole.
 */
#include "ImageTree.h"

namespace library {

ImageTree::ImageTree(QObject* parent) : QObject(parent) {}

ImageTree::~ImageTree()
{
    // Pages and pictures are both in m_All, so each node is deleted exactly once.
    qDeleteAll(m_All);
}

TreeNode* ImageTree::AddPage(const QString& key, const QString& text)
{
    if (m_ByKey.contains(key))
        return nullptr;
    auto* node = new TreeNode;
    node->m_Key = key;
    node->m_Text = text;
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
    // Compares texts, not keys, because a shared picture's key carries the page's key in front.
    for (const TreeNode* child : page->m_Children)
        if (child->m_Text == file)
            return nullptr;
    const TreeNode* holder = m_ByKey.value(file);
    if (!holder)
        return AddPicture(pageKey, file, file);
    if (holder->IsPage())
        return nullptr;
    // If page P1 already holds "a.jpg", adding that file to P2 gives the key "P2\a.jpg" and the
    // text "a.jpg".
    return AddPicture(pageKey, pageKey + QLatin1Char('\\') + file, file);
}

void ImageTree::Forget(TreeNode* node)
{
    // The recursion leaves this child list untouched, so the loop stays valid; the caller detaches
    // the top node from its parent or from m_Pages.
    for (TreeNode* child : node->m_Children)
        Forget(child);
    if (m_Selected == node)
        m_Selected = nullptr;
    m_All.removeOne(node);
    m_ByKey.remove(node->m_Key);
    delete node;
}

bool ImageTree::Remove(const QString& key)
{
    TreeNode* node = m_ByKey.value(key);
    if (!node)
        return false;
    Q_EMIT NodeAboutToBeRemoved(node);
    // Worked out before Forget, which resets m_Selected and deletes the nodes compared here.
    const bool selectionGoes = m_Selected && (m_Selected == node || m_Selected->Parent() == node);
    if (node->m_Parent)
        node->m_Parent->m_Children.removeOne(node);
    else
        m_Pages.removeOne(node);
    Forget(node);
    if (selectionGoes)
        Q_EMIT SelectionChanged(nullptr);
    return true;
}

bool ImageTree::RenamePicture(const QString& oldKey, const QString& newName)
{
    TreeNode* node = m_ByKey.value(oldKey);
    if (!node || (newName != oldKey && m_ByKey.contains(newName)))
        return false;
    // Must precede the change of m_Key, as oldKey may refer to that very string.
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
    // The nodes are already deleted here, so receivers must drop their pointers without following
    // them.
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
    // A node outside the tree is ignored, while nullptr clears the selection.
    if (node && !m_All.contains(node))
        return;
    m_Selected = node;
    Q_EMIT SelectionChanged(node);
}

} // namespace library
