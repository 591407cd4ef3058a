// Only zeroed data: linked with the ELF headers inside its one loadable segment, which
// nothing should program.
unsigned char big[4096];
