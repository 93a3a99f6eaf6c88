// The symbol of the import slot through which this program calls a DLL's function: an object
// that defines it takes the slot's place for all statically linked code. 32-bit names carry
// the stdcall decoration (the bytes of the arguments); 64-bit ones have none.
#ifndef IMPORT_SLOT_H
#define IMPORT_SLOT_H

#ifdef _WIN64
#define IMPORT_SLOT(name, argumentBytes) "__imp_" #name
#else
#define IMPORT_SLOT(name, argumentBytes) "__imp__" #name "@" #argumentBytes
#endif

#endif
