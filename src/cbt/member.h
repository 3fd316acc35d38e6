// Registries of live records.  A registry is a pointer to its first member;
// every member begins with the link to the next.  Membership is by address
// only: a stale or foreign pointer is recognised without being dereferenced.
#pragma once

namespace cbt {

struct member {
    member* next = nullptr;
};

// Puts the record first; does not test for a record already present.
void add_member(member*& set, member* rec);
// 1 if the record is in the set, else 0.  Every block operation asks, so
// it is inline.
inline int is_member(const member* set, const member* rec) {
    for (const member* m = set; m != nullptr; m = m->next)
        if (m == rec) return 1;
    return 0;
}
// Unlinks the record and clears its link: 1, or 0 when it was not there.
int del_member(member*& set, member* rec);

}  // namespace cbt
