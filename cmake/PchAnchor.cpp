// kelvo_pch exists to make the precompiled header the tests and tools share; it does nothing.

int main()
{
    return 0;
}
