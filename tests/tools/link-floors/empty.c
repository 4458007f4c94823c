// Every target of the fixture compiles this file; the fixture is only configured.
int linkFloorsFixture(void);
