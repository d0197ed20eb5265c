/* Added to the linker's default script (INSERT), not a replacement for it.
 *
 * One writable section for all of a DLL's data: initialised data, the C run-time's
 * initialiser tables (.CRT$X*, in name order as the default script keeps them) and
 * zero-initialised data (.bss, stored as zeros: at most a page of the file). The
 * loader maps and protects every section of an image one by one at each load, so
 * each section it does not have to map saves time at load and unload. The default
 * .data, .CRT and .bss sections are left empty, and the linker drops empty sections.
 *
 * The unwind tables (.eh_frame) go here too, in the default script's order (the C
 * run-time's frame registration starts at crtbegin's part and ends at crtend's zero):
 * they need no section of their own, and the version resource needs one (.rsrc, found
 * by that name).
 *
 * The C++ type descriptors (.rdata$_ZTI*) go here too: each points at a vtable of the
 * C++ runtime DLL, which the loader cannot bind in data, so the run-time start-up
 * patches those words at every load (pseudo-relocations). In .rdata that means
 * unprotecting the page, writing a private copy and protecting it again; here the
 * page is writable already.
 */
SECTIONS
{
  .data BLOCK(__section_alignment__) :
  {
    *(.data)
    *(.data2)
    *(SORT(.data$*))
    KEEP (*(.jcr))
    *(.rdata$_ZTI*)
    KEEP (*(SORT(.CRT$XC*)))
    KEEP (*(SORT(.CRT$XI*)))
    KEEP (*(SORT(.CRT$XL*)))
    KEEP (*(SORT(.CRT$XP*)))
    KEEP (*(SORT(.CRT$XT*)))
    KEEP (*(.eh_frame*))
    *(.bss)
    *(COMMON)
  }
}
INSERT BEFORE .data;
