// The tree list file ("TreeView.List" in the target folder), as any program
// or person may have left it. The input is the file; a load must never fail
// hard, and what it loads must come back the same from a save and a second
// load.
#include "FuzzSupport.h"

#include "app/library/ImageTree.h"
#include "app/library/TreeListFile.h"

#include <QFile>

#include <cstdio>

using library::ImageTree;
using library::TreeListFile;
using library::TreeNode;

using library::ImageTree;
using library::TreeListFile;
using library::TreeNode;

namespace {

struct Node {
    QString key, text, parent;
    bool operator==(const Node&) const = default;
};

// The pages in order, each followed by its pictures in order. (The order in
// which nodes were added may differ: a picture can join an earlier page.)
QList<Node> Nodes(const ImageTree& tree)
{
    QList<Node> nodes;
    for (const TreeNode* page : tree.Pages()) {
        nodes.append({page->Key(), page->Text(), QString()});
        for (const TreeNode* picture : page->ChildNodes())
            nodes.append({picture->Key(), picture->Text(), page->Key()});
    }
    return nodes;
}

void Print(const char* label, const QList<Node>& nodes)
{
    std::fprintf(stderr, "%s:\n", label);
    for (const Node& n : nodes)
        std::fprintf(stderr, "  key \"%s\" text \"%s\" parent \"%s\"\n", qPrintable(n.key),
                     qPrintable(n.text), qPrintable(n.parent));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzsupport::Init();
    static const QString folder = fuzzsupport::Folder("tree");
    const QString path = folder + QLatin1String(TreeListFile::kFileName);
    fuzzsupport::WriteFile(path, fuzzsupport::Bytes(data, size));

    ImageTree tree;
    TreeListFile list(tree, [] { return folder; });
    list.LoadTreeList();
    fuzzsupport::Check(!list.LoadingTree(), "the load flag is cleared");
    const QList<Node> loaded = Nodes(tree);

    // What was loaded is what the program saves at exit; loading that again
    // must give the same tree.
    fuzzsupport::Check(list.SaveTreeList(), "the loaded tree can be saved");
    ImageTree again;
    TreeListFile second(again, [] { return folder; });
    second.LoadTreeList();
    if (Nodes(again) != loaded) {
        Print("loaded", loaded);
        Print("saved and loaded again", Nodes(again));
        fuzzsupport::Check(false, "a saved tree loads as it was");
    }
    QFile::remove(path);
    return 0;
}
