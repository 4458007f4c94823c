// The program (in gcc's tree, the object) that carries the test programs' precompiled header
// (TestPrecompiled.h); it does nothing.
int main()
{
    return 0;
}
