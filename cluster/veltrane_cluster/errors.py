"""The one error of the front-end: a command that cannot give a whole answer. Its message
goes to standard error and the command ends with status 1."""


class Failure(Exception):
    pass
