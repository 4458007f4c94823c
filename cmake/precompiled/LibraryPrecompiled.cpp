// The object that carries the libraries' precompiled header (LibraryPrecompiled.h); it defines nothing.
