/* Benchmark reference libraries: the entry point of a DLL that does nothing. */
int __attribute__((stdcall)) EmptyEntry(void* instance, unsigned long reason, void* reserved) {
    (void)instance;
    (void)reason;
    (void)reserved;
    return 1;
}
