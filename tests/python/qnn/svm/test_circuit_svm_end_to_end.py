import os

import numpy as np


def test_train_predict_kernel_and_files(cs, in_tmp, monkeypatch):
    np.random.seed(21)
    train, test, train_label, test_label, total = cs.gen_vqc_qsvm_data()
    model = cs.vqc_qsvm()
    start = model.initial_parameters.copy()
    model.train(train, train_label, if_directly_run=True)
    probe = cs.vqc_qsvm(maxiter=1)
    probe._batches, probe._label_batches, probe.if_directly_run = model._batches, model._label_batches, True
    assert float(np.ravel(model.ret["cost_opt"])[0]) < float(np.ravel(probe._loss(start))[0])
    probs, accuracy = model.predict(test, test_label)
    np.testing.assert_allclose(probs.sum(axis=1), 1.0, atol=1e-12)
    assert 0.0 <= accuracy <= 1.0
    kernel = cs.QuantumKernel_Kelto(n_qbits=2).evaluate(train[:8])
    assert kernel.dtype == np.float64 and kernel.shape == (8, 8)
    np.testing.assert_allclose(kernel, kernel.T, atol=1e-12)
    assert np.linalg.eigvalsh(kernel).min() > -1e-9
    model.save_thetas()
    monkeypatch.setattr(cs.plt, "show", lambda *a, **k: None)
    model.plot(train, test, train_label, test_label, total)
    assert sorted(os.listdir("RLT")) == ["vqc_qsvm_cir.png", "vqc_qsvm_data.pl"]
    assert os.path.getsize("CIRCUIT-SVM.png") > 0
