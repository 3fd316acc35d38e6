/*
 * Pushes records onto the front of a linked list and unlinks them.
 */
#include "member.h"

namespace cbt {

void add_member(member*& set, member* rec) {
    rec->next = set;
    set = rec;
}

int del_member(member*& set, member* rec) {
    // Following links, not records, spares the head a special case.
    member** link = &set;
    while (*link != nullptr && *link != rec) link = &(*link)->next;
    if (*link == nullptr) return 0;
    *link = rec->next;
    rec->next = nullptr;
    return 1;
}

}  // namespace cbt
