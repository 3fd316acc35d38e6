/*
 * Carries each entry from the line processor to standard output, the node file and the index
 * helpers, in that order. The line processor fills a slot and adds it, and write() then does the
 * work on the lane's thread. Starting sets run.records and finishing clears it, and console_text()
 * chooses its path by that pointer.
 */
#include "recordwriter.h"

#include <cstdio>
#include <string_view>

#include "indexkeys.h"
#include "nodex.h"

namespace tarvex {

RecordWriter::RecordWriter(Run& run) : run_(run), size_(run.out.nodex_fd.size()) {}

void RecordWriterEnd::operator()(RecordWriter* w) const { delete w; }

void RecordWriter::write(int, const RecordEntry& r) {
    Outputs& out = run_.out;
    if (r.print) std::fwrite(r.text.data(), 1, r.text.size(), stdout);
    if (r.record) {
        // The offset set by the call is not used: the keys below take r.item.
        int32_t offset = 0;
        write_nodex_record(out.nodex_fd, r.parts, offset);
    }
    if (r.key_len > 0) {
        out.nodex_process.insert(std::string_view(reinterpret_cast<const char*>(r.key), static_cast<size_t>(r.key_len)),
                                 r.item);
        note_address_key(out.nodex_keys, r.key, r.key_len, r.item);
    }
    if (r.sysop) {
        const NodexParts& p = r.parts;
        // With board_len 5 and sysop_len 8 the name is bytes 5 to 12 of the parts' text.
        sysop_key(r.sysop_in_parts ? std::string_view(p.text + p.board_len, p.sysop_len) : std::string_view(r.sysop_name),
                  key_);
        SentSysopKeys::Lookup sent;
        out.sysop_keys_sent.look_up(key_, sent);
        if (!out.sysop_keys_sent.seen(sent)) out.sysops_process.insert(key_, r.item);
    }
}

void RecordWriter::throw_failures(bool on) {
    run_.out.nodex_fd.throw_failures(on);
    run_.out.nodex_process.throw_failures(on);
    run_.out.sysops_process.throw_failures(on);
}

void start_record_writer(Run& run) {
    Outputs& out = run.out;
    if (!out.nodex_fd.is_open() || out.v7plus.active() || !out.nodex_process.running() || out.nodex_ndx ||
        out.sysops_ndx)
        return;
    auto w = std::unique_ptr<RecordWriter, RecordWriterEnd>(new RecordWriter(run));
    if (w->start()) run.records = std::move(w);
}

void console_text(Run& run, std::string_view text) {
    if (!run.records) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        return;
    }
    RecordEntry& r = run.records->slot();
    // Clears the flags and the key length, so that this entry prints its text and does nothing
    // else.
    r.clear();
    r.print = true;
    r.text.assign(text);
    run.records->add();
}

void finish_record_writer(Run& run) {
    if (!run.records) return;
    // Must precede the reset, whose destructor only stops the lane.
    run.records->finish();
    run.records.reset();
}

}  // namespace tarvex
