#include "member.h"

namespace cbt {

void add_member(member*& set, member* rec) {
    rec->next = set;
    set = rec;
}

int is_member(const member* set, const member* rec) {
    for (const member* m = set; m != nullptr; m = m->next)
        if (m == rec) return 1;
    return 0;
}

int del_member(member*& set, member* rec) {
    member** link = &set;
    while (*link != nullptr && *link != rec) link = &(*link)->next;
    if (*link == nullptr) return 0;
    *link = rec->next;
    rec->next = nullptr;
    return 1;
}

}  // namespace cbt
