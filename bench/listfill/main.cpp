// listfill: how long a list fill takes (the key column of every data row, as the entry list gets it)
// against the floor of inflating the sheet and the shared strings with `unzip -p`, and the peak memory
// against the values kept.
//   listfill DIR|WORKBOOK...   DIR holds wb_1k.xlsx ... wb_1M.xlsx from shared/bench/make-workbooks.sh
// Each workbook is measured in a child process of its own, so its peak memory is its own.

#include "cellformat/CellText.h"
#include "workbook/DataAccess.h"
#include "workbook/WorkbookError.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace quenlo;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 3;

// A figure of /proc/self/status in kB (VmRSS, VmHWM), 0 where there is none.
long StatusKb(const std::string& key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(key + ":", 0) == 0) {
            return std::atol(line.c_str() + key.size() + 1);
        }
    }
    return 0;
}

std::string ShellQuoted(const std::string& text) {
    std::string out = "'";
    for (const char c : text) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

template <typename F> double BestSeconds(F&& run) {
    double best = 1e9;
    for (int i = 0; i < kRuns; ++i) {
        const auto start = Clock::now();
        run();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return best;
}

struct Fill {
    std::vector<std::string> entries;
    std::size_t recordsetBytes = 0;
};

// LoadEntryList: the sheet query, MoveFirst, RecordCount, then each row's key value as text.
void LoadEntryList(DataAccess& data, const std::string& key, Fill& fill) {
    fill.entries.clear();
    SheetQuery query = SheetQuery::Columns({key});
    query.learnPlaces = true; // as the window's list fill does
    data.OpenSheetQuery(query);
    SheetRecordset& rs = *data.SheetRecordset;
    rs.MoveFirst();
    const std::size_t count = rs.RecordCount();
    for (std::size_t i = 0; i < count; ++i) {
        fill.entries.push_back(rs.Fields().Item(key).Text());
        rs.MoveNext();
    }
    fill.recordsetBytes = rs.MemoryBytes();
    rs.Close();
    data.WorkbookConnection->Close();
}

// A fill given up part-way, as when the window closes or another column is chosen: how long after the
// stop is asked for the fill has ended (the window waits that long before it goes).
double StopSeconds(const std::string& file, double fillSeconds) {
    std::atomic<bool> stop = false;
    std::thread fill([&] {
        try {
            DataAccess data;
            data.WorkbookPath = QString::fromStdString(file);
            SheetQuery query = SheetQuery::Columns({"ID"});
            query.learnPlaces = true;
            query.stop = &stop;
            data.OpenSheetQuery(query);
        } catch (const WorkbookError&) {
        }
    });
    std::this_thread::sleep_for(std::chrono::duration<double>(fillSeconds / 2));
    const auto asked = Clock::now();
    stop = true;
    fill.join();
    return std::chrono::duration<double>(Clock::now() - asked).count();
}

std::size_t EntryBytes(const std::vector<std::string>& entries) {
    std::size_t bytes = entries.capacity() * sizeof(std::string);
    for (const std::string& entry : entries) {
        bytes += entry.capacity() > 15 ? entry.capacity() + 1 : 0;
    }
    return bytes;
}

int MeasureOne(const std::string& file) {
    const long baseKb = StatusKb("VmRSS");
    WorkbookConnection probe;
    probe.Open(file);
    const std::string sheetPart = probe.Package().Worksheet("Sheet1").partName;
    const std::string sharedPart = probe.Package().SharedStringsPart();
    probe.Close();
    const std::string unzip =
        "unzip -p " + ShellQuoted(file) + " " + ShellQuoted(sheetPart) + " " + ShellQuoted(sharedPart) + " > /dev/null";
    const double floor = BestSeconds([&] {
        if (std::system(unzip.c_str()) != 0) {
            std::fprintf(stderr, "unzip failed: %s\n", unzip.c_str());
        }
    });

    DataAccess data;
    data.WorkbookPath = QString::fromStdString(file);
    const double names = BestSeconds([&] {
        data.OpenSheetQuery(SheetQuery::Columns({}));
        data.SheetRecordset->MoveFirst();
        data.SheetRecordset->Close();
        data.WorkbookConnection->Close();
    });
    Fill fill;
    const double fillSeconds = BestSeconds([&] { LoadEntryList(data, "ID", fill); });
    const long peakKb = StatusKb("VmHWM") - baseKb;
    const double stopped = StopSeconds(file, fillSeconds);
    const double retainedMb = static_cast<double>(fill.recordsetBytes + EntryBytes(fill.entries)) / (1 << 20);
    std::printf("%-14s %8zu  floor %7.3f s  fill %7.3f s  ratio %5.2f  names %7.3f s  peak %7.1f MB  "
                "kept %7.1f MB (recordset %.1f + list %.1f)  peak/kept %4.2f  given up half-way: ended %.1f ms later\n",
                fs::path(file).filename().c_str(), fill.entries.size(), floor, fillSeconds, fillSeconds / floor, names,
                peakKb / 1024.0, retainedMb, fill.recordsetBytes / 1048576.0, EntryBytes(fill.entries) / 1048576.0,
                peakKb / 1024.0 / retainedMb, stopped * 1000);
    return 0;
}

std::vector<std::string> Workbooks(int argc, char** argv) {
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        if (fs::is_directory(argv[i])) {
            for (const char* size : {"1k", "10k", "100k", "1M"}) {
                const fs::path file = fs::path(argv[i]) / ("wb_" + std::string(size) + ".xlsx");
                if (fs::exists(file)) {
                    files.push_back(file.string());
                }
            }
        } else {
            files.push_back(argv[i]);
        }
    }
    return files;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--one") {
        try {
            return MeasureOne(argv[2]);
        } catch (const WorkbookError& error) {
            std::fprintf(stderr, "%s\n", error.what());
            return 1;
        }
    }
    const std::vector<std::string> files = Workbooks(argc, argv);
    if (files.empty()) {
        std::fprintf(stderr, "usage: listfill DIR|WORKBOOK...\n"
                             "  make the workbooks with: ../shared/bench/make-workbooks.sh DIR\n");
        return 2;
    }
    std::printf("list fill of the ID column, best of %d runs; floor: unzip -p of the sheet and the shared strings\n",
                kRuns);
    int status = 0;
    for (const std::string& file : files) {
        std::fflush(stdout);
        const std::string command = ShellQuoted(argv[0]) + " --one " + ShellQuoted(file);
        status |= std::system(command.c_str());
    }
    return status == 0 ? 0 : 1;
}
