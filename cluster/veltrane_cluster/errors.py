"""The one error of the front-end: a command that cannot give a whole answer. Its message
goes to standard error and the command ends with status 1."""


class Failure(Exception):
    pass


class Refusal(Failure):
    """A query that veltrane refuses (its message: "Invalid query: ...")."""


class GaveUp(Exception):
    """The client of a query has gone, or its time is up: the work was cancelled."""


class NoScheduler(Failure):
    """The scheduler cannot be reached, or the client has lost it."""
