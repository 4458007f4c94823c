// The program that carries the test programs' precompiled header
// (TestPrecompiled.h); it does nothing.
int main()
{
    return 0;
}
