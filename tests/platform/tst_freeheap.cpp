#include "platform/freeheap.h"

#include <QFile>
#include <QtTest>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

long ResidentKiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLong() * (sysconf(_SC_PAGESIZE) / 1024) : -1;
}

#if defined(__GLIBC__)
// The arenas the heap has now, as its own report lists them.
int HeapArenas()
{
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    if (!out)
        return -1;
    malloc_info(0, out);
    std::fclose(out);
    const int arenas = QByteArray(text, int(size)).count("<heap nr=");
    std::free(text);
    return arenas;
}
#endif

} // namespace

class tst_FreeHeap : public QObject {
    Q_OBJECT
private slots:
    void scatteredFreeBlocksGoBack();
    void manyThreadsShareFewArenas();
};

// Small blocks freed between blocks still in use stay resident until given
// back; the blocks in use keep their contents.
void tst_FreeHeap::scatteredFreeBlocksGoBack()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    QSKIP("the sanitizers' allocators keep their own free lists");
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    QSKIP("the sanitizers' allocators keep their own free lists");
#endif
#endif
#if !defined(__GLIBC__)
    QSKIP("the heap gives its pages back by itself here");
#endif
    // One block in 64 stays, so the freed ones lie between blocks in use
    // and the heap cannot simply shrink at its end.
    constexpr int kBlocks = 80000;
    constexpr int kKeepEvery = 64;
    std::vector<char*> blocks(kBlocks);
    for (int i = 0; i < kBlocks; ++i) {
        blocks[i] = static_cast<char*>(std::malloc(1000));
        QVERIFY(blocks[i]);
        std::memset(blocks[i], i % kKeepEvery == 0 ? 7 : 1, 1000);
    }
    for (int i = 0; i < kBlocks; ++i) {
        if (i % kKeepEvery != 0)
            std::free(blocks[i]);
    }
    const long before = ResidentKiB();
    QVERIFY(before > 0);
    QVERIFY(ReleaseFreeHeap());
    const long after = ResidentKiB();
    QVERIFY2(before - after > 40 * 1024, qPrintable(QStringLiteral("%1 KiB -> %2 KiB").arg(before).arg(after)));
    for (int i = 0; i < kBlocks; i += kKeepEvery) {
        QCOMPARE(blocks[i][0], char(7));
        QCOMPARE(blocks[i][999], char(7));
        std::free(blocks[i]);
    }
}

// Threads that allocate all at once, as a pipeline's streaming threads do,
// get no arena each once the arenas are bounded.
void tst_FreeHeap::manyThreadsShareFewArenas()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    QSKIP("the sanitizers' allocators have no arenas");
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    QSKIP("the sanitizers' allocators have no arenas");
#endif
#endif
#if !defined(__GLIBC__)
    QSKIP("only the GNU C library's heap has arenas");
#else
    BoundHeapArenas();
    constexpr int kThreads = 16;
    std::mutex mutex;
    std::condition_variable allIn;
    int in = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&] {
            void* volatile block = std::malloc(200); // kept, or the pair is left out
            std::unique_lock<std::mutex> lock(mutex);
            ++in;
            allIn.notify_all();
            allIn.wait(lock, [&] { return in == kThreads + 1; }); // all alive at once
            std::free(block);
        });
    int arenas = 0;
    {
        std::unique_lock<std::mutex> lock(mutex);
        allIn.wait(lock, [&] { return in == kThreads; });
        arenas = HeapArenas();
        ++in;
        allIn.notify_all();
    }
    for (std::thread& t : threads)
        t.join();
    QVERIFY2(arenas >= 1 && arenas <= 2, qPrintable(QString::number(arenas)));
#endif
}

QTEST_GUILESS_MAIN(tst_FreeHeap)
#include "tst_freeheap.moc"
