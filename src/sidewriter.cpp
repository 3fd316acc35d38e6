/*
 * Starts and ends the lane for the outputs made from single entries, and switches the failure mode
 * of its files together. run.side is set only once the lane has started, so a null pointer means
 * there is nothing to finish.
 */
#include "sidewriter.h"

#include <array>
#include <memory>

namespace tarvex {

namespace {

std::array<OutFile*, 7> side_files(Outputs& out) {
    return {&out.bbs_file, &out.dat_fd, &out.sys_fd, &out.idx_fd, &out.prn_file, &out.txt_file, &out.user_file};
}

}  // namespace

void SideWriterEnd::operator()(SideWriter* w) const { delete w; }

void SideWriter::throw_failures(bool on) {
    for (OutFile* f : side_files(run_.out)) f->throw_failures(on);
}

void start_side_writer(Run& run) {
    Outputs& out = run.out;
    const bool node_files = out.bbs_file.is_open() || out.dat_fd.is_open() || out.sys_fd.is_open() ||
                            out.idx_fd.is_open() || out.user_file.is_open();
    const bool listings = out.prn_file.is_open() || out.txt_file.is_open();
    if (!node_files && !listings) return;
    // With only MATRIX.PRN open there is no split and one thread does both parts; with
    // NODELIST.DAT open too, there are two.
    auto w = std::unique_ptr<SideWriter, SideWriterEnd>(new SideWriter(run, node_files && listings));
    if (w->start()) run.side = std::move(w);
}

void finish_side_writer(Run& run) {
    if (!run.side) return;
    run.side->finish();
    run.side.reset();
}

}  // namespace tarvex
