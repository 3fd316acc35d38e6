// Tree handles and their registry.
#include <new>

#include "ctlrec.h"
#include "state.h"

namespace cbt {

tree_handle* B_treealloc(key_compare_fn compare, ctl_rec* ctl) {
    void* mem = lib_alloc(sizeof(tree_handle));
    if (mem == nullptr) {
        fail(5, 11);
        return nullptr;
    }
    tree_handle* t = new (mem) tree_handle();
    add_member(lib.valid_trees, t);
    t->ctl = ctl;
    t->compare = compare;
    t->cur_status = -2;
    t->cur_block = -1;
    t->cur_index = -1;
    t->mark_status = -1;
    t->mark_block = -1;
    t->mark_index = -1;
    return t;
}

int B_is_tree_valid(const tree_handle* tree) {
    for (member* m = lib.valid_trees; m != nullptr; m = m->next)
        if (static_cast<const tree_handle*>(m) == tree) return 1;
    fail(15, 10);
    return 0;
}

// The list is walked here instead of through B_is_tree_valid, so that an unknown handle is
// reported with 12 and not 10. Only addresses are compared, so a pointer that is not in the list
// is refused without being read.
int B_treefree(tree_handle* tree) {
    bool live = false;
    for (member* m = lib.valid_trees; m != nullptr; m = m->next)
        if (static_cast<tree_handle*>(m) == tree) live = true;
    if (!live) return fail(15, 12);
    // Unlinked before it is destroyed, because the list's next pointer lies inside the handle.
    del_member(lib.valid_trees, tree);
    tree->~tree_handle();
    lib_free(tree);
    return 1;
}

}  // namespace cbt
