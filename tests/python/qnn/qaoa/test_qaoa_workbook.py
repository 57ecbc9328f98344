import os

import numpy as np
import pytest
import xlrd

from zazezad.qnn.qaoa import qaoa
from zazezad.qnn.qaoa.qaoa import QAOA, write_excel_xls


def columns(path, sheet_name):
    book = xlrd.open_workbook(path)
    assert book.sheet_names() == [sheet_name]
    sheet = book.sheet_by_name(sheet_name)
    return [[c.value for c in sheet.col(i) if c.ctype != xlrd.XL_CELL_EMPTY] for i in range(sheet.ncols)], sheet


@pytest.mark.parametrize("value,cols,nrows", [
    ([], [], 0),
    ([[1, 2, 3], [4, 5]], [[1, 2, 3], [4, 5]], 3),
    (np.arange(8.0).reshape(4, 2), [[0, 1], [2, 3], [4, 5], [6, 7]], 2),
    (["abc", [1.5]], [["a", "b", "c"], [1.5]], 3),
])
def test_layout_is_transposed(tmp_path, capsys, monkeypatch, value, cols, nrows):
    monkeypatch.chdir(tmp_path)
    assert write_excel_xls("table.xls", "exp_r_poss_iter", value) is None
    got, sheet = columns("table.xls", "exp_r_poss_iter")
    assert got == cols and sheet.nrows == nrows
    assert capsys.readouterr().out == "value =  %s\nxls格式表格写入数据成功到 table.xls\n" % (value,)
    assert os.listdir(tmp_path) == ["table.xls"]


def test_the_driver_tables_read_back(tmp_path, capsys):
    info = np.array([[-3.7, -4.0], [0.075, 0.0], [0.0, 0.0], [150.0, 700.0]])
    params_info = [[0.28, 0.49], [0.27, 0.16, 0.46, 1.41]]
    write_excel_xls(path=str(tmp_path / "exp.xls"), sheet_name="exp_r_poss_iter", value=info)
    write_excel_xls(str(tmp_path / "params.xls"), "beta_gamma", params_info)
    _, sheet = columns(str(tmp_path / "exp.xls"), "exp_r_poss_iter")
    assert (sheet.nrows, sheet.ncols) == (2, 4)  # one row per depth, one column per quantity
    assert [sheet.row_values(r) for r in range(2)] == info.T.tolist()
    assert columns(str(tmp_path / "params.xls"), "beta_gamma")[0] == params_info


def test_an_existing_workbook_is_replaced_and_survives_a_failed_save(tmp_path, capsys, monkeypatch):
    path = str(tmp_path / "exp.xls")
    write_excel_xls(path, "s", [[1.0]])
    write_excel_xls(path, "s", [[2.0, 3.0]])
    assert columns(path, "s")[0] == [[2.0, 3.0]]
    kept = open(path, "rb").read()

    def failing_save(self, stream):
        stream.write(b"half a workbook")
        raise OSError("disk full")

    monkeypatch.setattr(qaoa.xlwt.Workbook, "save", failing_save)
    with pytest.raises(OSError, match="disk full"):
        write_excel_xls(path, "s", [[9.0]])
    assert open(path, "rb").read() == kept
    assert os.listdir(tmp_path) == ["exp.xls"]


def test_a_workbook_saved_to_a_fifo_goes_into_it(tmp_path, capsys, fifo_reader):
    fifo = fifo_reader(tmp_path / "exp.xls")
    write_excel_xls(str(fifo.path), "s", [[1.0, 2.0]])
    received = fifo.received()
    assert os.listdir(tmp_path) == ["exp.xls"] and not os.path.isfile(fifo.path)
    assert received is not None, "nothing was written into the FIFO"
    sheet = xlrd.open_workbook(file_contents=received).sheet_by_name("s")
    assert sheet.col_values(0) == [1.0, 2.0]


def test_errors_leave_no_file(tmp_path, capsys):
    with pytest.raises(TypeError):
        write_excel_xls(str(tmp_path / "a.xls"), "s", [[1.0], 2.0])
    with pytest.raises(FileNotFoundError):
        write_excel_xls(str(tmp_path / "missing" / "a.xls"), "s", [[1.0]])
    assert os.listdir(tmp_path) == []


def test_usage_script_writes_both_workbooks_into_the_result_folder(tmp_path, capsys, monkeypatch):
    monkeypatch.chdir(tmp_path)
    monkeypatch.setattr(QAOA, "run", lambda self, **kw: (np.zeros((4, kw["layer"])), [[0.1, 0.2]], None))
    lines = [line[4:] for line in QAOA.__doc__.splitlines()[1:]]
    exec("\n".join(lines), vars(qaoa).copy())
    assert sorted(os.listdir("qaoa_result")) == ["exp.xls", "params.xls"]
    assert columns("qaoa_result/exp.xls", "exp_r_poss_iter")[1].nrows == 10
    assert columns("qaoa_result/params.xls", "beta_gamma")[0] == [[0.1, 0.2]]
    source = open(qaoa.__file__, encoding="utf-8").read()
    assert "write_excel_xls" not in source.split('if __name__ == "__main__":', 1)[1]
