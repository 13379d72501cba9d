// Motion model tests
