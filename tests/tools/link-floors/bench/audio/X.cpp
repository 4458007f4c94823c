// A benchmark left at the wing level: its folder mirrors no room.
int main()
{
    return 0;
}
