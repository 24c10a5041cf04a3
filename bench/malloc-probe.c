// Preloaded into a process by bench/open-close-memory.sh: a thread that answers each
// line read from the FIFO $MALLOC_PROBE_IN with glibc's heap figures over all arenas,
// appended to $MALLOC_PROBE_OUT ("info"), or gives free memory back first ("trim").
// Live heap (inuse) apart from what the allocator holds free tells a leak or a cache
// from fragmentation.
#define _GNU_SOURCE
#include <malloc.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static size_t after(const char* text, const char* key) {
    const char* p = strstr(text, key);
    return p ? strtoull(p + strlen(key), NULL, 10) : 0;
}

static void report(const char* out, int trimmed) {
    char* text = NULL;
    size_t size = 0;
    FILE* mem = open_memstream(&text, &size);
    if (!mem)
        return;
    malloc_info(0, mem);
    fclose(mem);
    // The totals over all arenas follow the last arena's </heap>.
    const char* totals = text;
    for (const char* p = text; (p = strstr(p, "</heap>")); p++)
        totals = p;
    const char* fastT = strstr(totals, "<total type=\"fast\"");
    size_t fast = fastT ? after(fastT, "size=\"") : 0;
    const char* rest = strstr(totals, "<total type=\"rest\"");
    size_t restFree = rest ? after(rest, "size=\"") : 0;
    const char* mmapT = strstr(totals, "<total type=\"mmap\"");
    size_t mmapped = mmapT ? after(mmapT, "size=\"") : 0;
    size_t current = after(totals, "<system type=\"current\" size=\"");
    int arenas = 0;
    for (const char* p = text; (p = strstr(p, "<heap nr=")); p++)
        arenas++;
    FILE* o = fopen(out, "a");
    if (o) {
        fprintf(o, "system=%zu mmap=%zu free=%zu inuse=%zu arenas=%d trimmed=%d\n", current,
                mmapped, fast + restFree, current + mmapped - fast - restFree, arenas, trimmed);
        fclose(o);
    }
    free(text);
}

static void* serve(void* arg) {
    (void)arg;
    const char* in = getenv("MALLOC_PROBE_IN");
    const char* out = getenv("MALLOC_PROBE_OUT");
    char line[64];
    for (;;) {
        FILE* f = fopen(in, "r");
        if (!f)
            return NULL;
        while (fgets(line, sizeof line, f)) {
            int trimmed = -1;
            if (strncmp(line, "trim", 4) == 0)
                trimmed = malloc_trim(0);
            report(out, trimmed);
        }
        fclose(f);
    }
}

__attribute__((constructor)) static void start(void) {
    if (!getenv("MALLOC_PROBE_IN"))
        return;
    pthread_t t;
    pthread_create(&t, NULL, serve, NULL);
    pthread_detach(t);
}
