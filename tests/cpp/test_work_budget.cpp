// The work budget and the long loops that tick it: a stop leaves a shift,
// a read and a save as if they had not begun.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "reader/reader.h"
#include "types/work_budget.h"
#include "workbook/sheet_rows.h"
#include "writer/writer.h"

using namespace morvane;

namespace {

// A stop callback that says stop from its `after`-th question on.
struct Countdown {
    int asked = 0;
    int after = 1;
    StopCheck check() {
        return {[](void* arg) {
                    auto* c = static_cast<Countdown*>(arg);
                    return ++c->asked >= c->after;
                },
                this};
    }
};

CellMap column(uint32_t rows) {
    CellMap m;
    for (uint32_t r = 1; r <= rows; ++r) m.insert_or_assign(CellPos{r, 1}, CellContent{std::nullopt, Variant(r)});
    return m;
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(WorkBudget, AsksEveryGivenUnits) {
    Countdown c{0, 3};
    WorkBudget work(c.check(), 10);
    for (int i = 0; i < 9; ++i) ASSERT_TRUE(work.tick());
    EXPECT_EQ(c.asked, 0);
    EXPECT_TRUE(work.tick());  // the tenth unit asks once
    EXPECT_EQ(c.asked, 1);
    EXPECT_TRUE(work.tick(10));
    auto r = work.tick(25);  // the third question says stop
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), kInterrupted);
    // Once stopped, every later check fails without asking again.
    EXPECT_FALSE(work.poll());
    EXPECT_EQ(c.asked, 3);
    EXPECT_TRUE(work.stopped());
    // Without a callback nothing ever stops.
    WorkBudget free;
    EXPECT_TRUE(free.tick(uint64_t{1} << 40));
}

TEST(WorkBudget, AStoppedShiftPutsEveryCellBack) {
    const uint32_t rows = 3 * WorkBudget::kUnitsPerCheck;
    for (bool insert : {true, false}) {
        CellMap m = column(rows);
        // The first walk asks three times and passes; the moves stop at the fifth question.
        Countdown c{0, 5};
        WorkBudget work(c.check());
        auto r = vm::shift_cells(m, {false, insert, 2, 5, 1, kMaxCol}, work);
        ASSERT_FALSE(r) << insert;
        EXPECT_EQ(c.asked, 5);
        ASSERT_EQ(m.size(), rows);
        for (uint32_t row = 1; row <= rows; ++row) ASSERT_EQ(m.at(CellPos{row, 1}).value.as_int(), row) << row;
    }
}

TEST(WorkBudget, AStoppedSaveLeavesTheEarlierFile) {
    const std::string dir = ::testing::TempDir() + "work-budget-" + std::to_string(::getpid());
    std::filesystem::create_directories(dir);
    const CellMap small = column(1), large = column(3 * WorkBudget::kUnitsPerCheck);
    for (const char* name : {"book.xlsx", "book.ods"}) {
        const std::string path = dir + "/" + name;
        std::vector<writer::SheetView> first = {{"s", &small, true}};
        ASSERT_TRUE(writer::save_workbook(first, path));
        const std::string before = slurp(path);
        // Stopped while checking the cells, while building the part and before packing it.
        for (int after : {1, 4, 7}) {
            Countdown c{0, after};
            std::vector<writer::SheetView> second = {{"s", &large, true}};
            auto r = writer::save_workbook(second, path, nullptr, c.check());
            ASSERT_FALSE(r) << name << " " << after;
            EXPECT_EQ(r.error(), kInterrupted);
            EXPECT_EQ(slurp(path), before) << name;
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1) << name;
        }
        // A stopped read fails the same way.
        std::vector<writer::SheetView> second = {{"s", &large, true}};
        ASSERT_TRUE(writer::save_workbook(second, path));
        Countdown c{0, 1};
        auto read = reader::read_workbook(path, nullptr, c.check());
        ASSERT_FALSE(read) << name;
        EXPECT_EQ(read.error(), kInterrupted);
        std::filesystem::remove(path);
    }
    std::filesystem::remove_all(dir);
}
