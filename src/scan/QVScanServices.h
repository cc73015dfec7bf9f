#pragma once

struct QVAppDelegateServices;

// Joins the scan passes and catalogue edits to each other and to the
// application delegate: the catalogue pass queues the disk passes, the
// existence check hands its regroup request to the delegate's attach list,
// and the delegate makes the passes, the edits and the completion manager.
struct QVScanServices {
    // Installs the links between the passes (process-wide; any thread).
    static void install();
    // Also fills the delegate's scan hooks of `services`.
    static void install(QVAppDelegateServices& services);
};
